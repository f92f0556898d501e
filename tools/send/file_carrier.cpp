// SPDX-License-Identifier: MIT
// Carrier audio read from a file with libsndfile.
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "carrier_source.h"

namespace send {
namespace {

class FileCarrier : public CarrierSource {
public:
  FileCarrier(SNDFILE *file, const SF_INFO &info, std::string path, bool loop)
      : file_(file), info_(info), path_(std::move(path)), loop_(loop) {}
  ~FileCarrier() override { sf_close(file_); }

  double sampleRate() const override { return info_.samplerate; }

  std::string description() const override {
    return "'" + path_ + "' (" + std::to_string(info_.channels) +
           (info_.channels == 1 ? " channel, " : " channels, ") + std::to_string(info_.samplerate) +
           " Hz" + (loop_ ? ", looping)" : ")");
  }

  // A read that yields nothing ends the file, or with looping the pass; a pass that yields
  // nothing (the file was cut short to nothing while being read) ends the file for good.
  int read(float *left, float *right, int frames) override {
    const auto channels = static_cast<size_t>(info_.channels);
    int done = 0;
    while (done < frames && !ended_) {
      const int wanted = frames - done;
      interleaved_.resize(static_cast<size_t>(wanted) * channels);
      const auto got =
          std::max(0, static_cast<int>(sf_readf_float(file_, interleaved_.data(), wanted)));
      for (int i = 0; i < got; ++i) {
        left[done + i] = interleaved_[static_cast<size_t>(i) * channels];
        right[done + i] = interleaved_[static_cast<size_t>(i) * channels + channels - 1];
      }
      done += got;
      if (got > 0) passEmpty_ = false;
      if (got < wanted) {
        if (!loop_ || passEmpty_ || sf_seek(file_, 0, SEEK_SET) != 0) ended_ = true;
        passEmpty_ = true;
      }
    }
    return done;
  }

private:
  SNDFILE *file_;
  SF_INFO info_;
  std::string path_;
  bool loop_;
  bool ended_ = false;
  bool passEmpty_ = true; // nothing read since the file was opened or last rewound
  std::vector<float> interleaved_;
};

} // namespace

std::unique_ptr<CarrierSource> openFileCarrier(const std::string &path, bool loop,
                                               std::string &error) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    error = "cannot open '" + path + "': " + std::strerror(errno);
    return nullptr;
  }
  SF_INFO info = {};
  SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    error = "cannot read '" + path + "' as audio: " + sf_strerror(nullptr);
    return nullptr;
  }
  if (info.channels < 1 || info.channels > 2) {
    sf_close(file);
    error =
        "'" + path + "' has " + std::to_string(info.channels) + " channels; at most 2 can be sent";
    return nullptr;
  }
  if (info.frames < 1 || info.samplerate < 1) {
    sf_close(file);
    error = "'" + path + "' holds no audio";
    return nullptr;
  }
  return std::make_unique<FileCarrier>(file, info, path, loop);
}

} // namespace send
