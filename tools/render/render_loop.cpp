// SPDX-License-Identifier: MIT
#include "render_loop.h"

#include <sndfile.h>

#include <vector>

#include "failure.h"
#include "link/link_publisher.h"
#include "progress.h"

namespace render {

void renderAll(const RenderPlan &plan, hostkit::Instance &instance, hostkit::RecordingHost &host,
               hostkit::StereoBridge &bridge) {
  const auto block = static_cast<size_t>(plan.block);
  std::vector<float> micLeft(block);
  std::vector<float> micRight(block);
  std::vector<float> outLeft(block);
  std::vector<float> outRight(block);
  std::vector<float> carrierLeft(block);
  std::vector<float> carrierRight(block);
  std::vector<float> micScratch;
  LoopedCarrier looped(plan.carrier);
  std::vector<float> interleaved(block * 2);
  Progress progress(static_cast<long>(plan.mic.info.frames));
  long done = 0;
  for (;;) {
    const int frames =
        readStereo(plan.mic, micScratch, micLeft.data(), micRight.data(), plan.block);
    if (frames == 0) break;
    if (plan.carrier.file != nullptr) {
      looped.read(carrierLeft.data(), carrierRight.data(), frames);
      // Published without a transport position: the reader then takes this very block, as
      // the next publication, in the process call that follows.
      audiolink::LinkBlock published;
      published.left = carrierLeft.data();
      published.right = carrierRight.data();
      published.frames = frames;
      audiolink::publishBlock(plan.segment, plan.bus, published);
    }
    // Following, the instrument comes first on the track: it hears the microphone and
    // passes it on, and the plug-in vocodes it with the carrier published just now.
    if (plan.midiCarrier != nullptr && plan.follow)
      plan.midiCarrier->play(frames, micLeft.data(), micRight.data());
    else if (plan.midiCarrier != nullptr)
      plan.midiCarrier->play(frames);
    // A playing transport at this block's first frame, as a DAW gives it.
    host.setTransport(static_cast<double>(done), true);
    bridge.process(instance, micLeft.data(), micRight.data(), outLeft.data(), outRight.data(),
                   frames);
    for (int i = 0; i < frames; ++i) {
      interleaved[2 * static_cast<size_t>(i)] = outLeft[static_cast<size_t>(i)];
      interleaved[2 * static_cast<size_t>(i) + 1] = outRight[static_cast<size_t>(i)];
    }
    if (sf_writef_float(plan.out.file, interleaved.data(), frames) != frames)
      die("cannot write output file " + plan.outPath + ": " + sf_strerror(plan.out.file));
    done += frames;
    progress.update(done);
  }
  progress.update(static_cast<long>(plan.mic.info.frames));
}

} // namespace render
