// SPDX-License-Identifier: MIT
// Cobaltmouth Send through its loaded library: the same framework answers for a second
// plug-in class, and its process calls publish on the link file in this process's
// (private) /dev/shm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hostkit/hostkit.h"
#include "link/link_reader.h"
#include "sender/cobaltmouth_send.h"
#include "tests/support/manual_clock.h"

namespace {

class SendPlugin : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    library = hostkit::Library::open(COBALTMOUTH_SEND_PLUGIN_PATH, error);
    ASSERT_TRUE(library) << error;
    instance = hostkit::Instance::create(library, &host);
    ASSERT_TRUE(instance);
    // The plug-in and this test map the same file.
    segment = audiolink::openLinkSegment();
    ASSERT_NE(segment, nullptr);
  }
  std::string text(int32_t opcode, int32_t index = 0) { return instance->text(opcode, index); }
  const audiolink::LinkBus &bus(int number) const { return segment->buses[number - 1]; }
  const audiolink::LinkSlot &slot(int number, uint32_t k) const {
    return bus(number).slots[(k - 1) % audiolink::kSlotCount];
  }
  void fillInput(int frames) {
    for (int i = 0; i < frames; ++i) {
      in.channel(0)[i] = 0.5f * static_cast<float>((i * 13) % 97) / 97.0f;
      in.channel(1)[i] = -in.channel(0)[i];
    }
  }

  hostkit::RecordingHost host;
  std::shared_ptr<hostkit::Library> library;
  std::unique_ptr<hostkit::Instance> instance;
  audiolink::LinkSegment *segment = nullptr;
  hostkit::ChannelBuffers in{2, 4096};
  hostkit::ChannelBuffers out{2, 4096};
};

TEST_F(SendPlugin, EffectRecord) {
  const vst::AEffect &e = *instance->effect();
  EXPECT_EQ(e.magic, vst::kEffectMagic);
  EXPECT_EQ(e.uniqueID, vst::fourCC('Z', 'C', 'm', 's'));
  EXPECT_EQ(e.version, 1000);
  EXPECT_EQ(e.numParams, cobaltmouth::CobaltmouthSend::kParamCount);
  EXPECT_EQ(e.numPrograms, 1);
  EXPECT_EQ(e.numInputs, 2);
  EXPECT_EQ(e.numOutputs, 2);
  EXPECT_EQ(e.flags, vst::effFlagsCanReplacing | vst::effFlagsProgramChunks);
  EXPECT_NE(e.processReplacing, nullptr);
}

TEST_F(SendPlugin, AnswersTheHostThroughTheSharedDispatcher) {
  EXPECT_EQ(text(vst::effGetEffectName), "Cobaltmouth Send");
  EXPECT_EQ(text(vst::effGetProductString), "Cobaltmouth Send");
  EXPECT_EQ(text(vst::effGetVendorString), "ZEMBRA7");
  EXPECT_EQ(instance->dispatch(vst::effGetVendorVersion), 1000);
  EXPECT_EQ(text(vst::effGetProgramName), "Default");
  std::string receiveTime = "receiveVstTimeInfo";
  EXPECT_EQ(instance->dispatch(vst::effCanDo, 0, 0, receiveTime.data()), 1);

  struct Row {
    const char *name;
    const char *unit;
    const char *display;
  };
  const Row rows[] = {{"Bus", "", "Bus 1"}, {"Level", "dB", "0.0"}, {"Output", "", "Pass"}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(text(vst::effGetParamName, i), rows[i].name);
    EXPECT_EQ(text(vst::effGetParamLabel, i), rows[i].unit);
    EXPECT_EQ(text(vst::effGetParamDisplay, i), rows[i].display);
    EXPECT_EQ(instance->dispatch(vst::effCanBeAutomated, i), 1);
  }

  vst::VstParameterProperties bus{};
  ASSERT_EQ(instance->dispatch(vst::effGetParameterProperties, 0, 0, &bus), 1);
  EXPECT_STREQ(bus.label, "Bus");
  EXPECT_EQ(bus.minInteger, 0);
  EXPECT_EQ(bus.maxInteger, 3);
}

TEST_F(SendPlugin, TakesTextsTypedByTheUser) {
  struct Case {
    int index;
    const char *typed;
    intptr_t accepted;
    const char *display;
  };
  const Case cases[] = {
      {0, "Bus 4", 1, "Bus 4"}, {0, "bus 2", 0, "Bus 4"}, {1, "-9.5 dB", 1, "-9.5"},
      {1, "40", 1, "12.0"},     {2, "Mute", 1, "Mute"},   {2, "1", 0, "Mute"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    std::string typed = c.typed;
    EXPECT_EQ(instance->dispatch(vst::effString2Parameter, c.index, 0, typed.data()), c.accepted);
    EXPECT_EQ(text(vst::effGetParamDisplay, c.index), c.display);
  }
}

// A 4096-frame host block goes out as two slots, each stamped with the host position of its
// first frame; the own output passes the input through.
TEST_F(SendPlugin, ProcessCallsPublishWithTheHostPosition) {
  std::string bus2 = "Bus 2";
  instance->dispatch(vst::effString2Parameter, 0, 0, bus2.data());
  instance->start(48000.0, 4096);
  host.answerTime = true;
  host.timeInfo.flags = vst::kVstTransportPlaying;
  host.timeInfo.samplePos = 96000.0;
  host.timeInfo.sampleRate = 48000.0;
  fillInput(4096);
  const uint32_t before = bus(2).publishCount;
  const uint32_t onBus1 = bus(1).publishCount;
  instance->process(in.pointers(), out.pointers(), 4096);

  ASSERT_EQ(bus(2).publishCount, before + 2);
  EXPECT_EQ(bus(1).publishCount, onBus1);
  for (uint32_t p = 0; p < 2; ++p) {
    const audiolink::LinkSlot &s = slot(2, before + 1 + p);
    EXPECT_EQ(s.frameCount, 2048);
    EXPECT_EQ(s.hasPosition, 1u);
    EXPECT_EQ(s.samplePosition, 96000.0 + 2048.0 * p);
    EXPECT_FLOAT_EQ(s.left[7], in.channel(0)[2048 * p + 7]);
    EXPECT_FLOAT_EQ(s.right[2047], in.channel(1)[2048 * p + 2047]);
  }
  EXPECT_EQ(std::memcmp(out.channel(0), in.channel(0), 4096 * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(out.channel(1), in.channel(1), 4096 * sizeof(float)), 0);

  host.answerTime = false;
  instance->process(in.pointers(), out.pointers(), 256);
  ASSERT_EQ(bus(2).publishCount, before + 3);
  EXPECT_EQ(slot(2, before + 3).hasPosition, 0u);
}

// A level change ramps from the old level to the new one over the next host block; a
// 4096-frame block goes out as two slots, and the ramp runs on across the second one
// rather than starting again from the old level at frame 2048.
TEST_F(SendPlugin, ALevelChangeRampsOnceAcrossALongBlock) {
  instance->start(48000.0, 4096);
  for (int i = 0; i < 4096; ++i) {
    in.channel(0)[i] = 0.5f;
    in.channel(1)[i] = -0.25f;
  }
  instance->process(in.pointers(), out.pointers(), 256); // settles at 0 dB
  std::string level = "-12";
  ASSERT_EQ(instance->dispatch(vst::effString2Parameter, 1, 0, level.data()), 1);
  const uint32_t before = bus(1).publishCount;
  instance->process(in.pointers(), out.pointers(), 4096);
  ASSERT_EQ(bus(1).publishCount, before + 2);

  const float to = std::pow(10.0f, -12.0f / 20.0f);
  const float step = (to - 1.0f) / 4096.0f;
  for (uint32_t p = 0; p < 2; ++p) {
    const audiolink::LinkSlot &s = slot(1, before + 1 + p);
    ASSERT_EQ(s.frameCount, 2048);
    for (int i = 0; i < 2048; ++i) {
      const float gain = 1.0f + step * static_cast<float>(2048 * static_cast<int>(p) + i);
      ASSERT_NEAR(s.left[i], 0.5f * gain, 1e-5f) << "slot " << p << ", frame " << i;
      ASSERT_NEAR(s.right[i], -0.25f * gain, 1e-5f) << "slot " << p << ", frame " << i;
    }
  }
}

// Pass hands on every sample as it came, in place or not, except denormal ones, which
// leave as zero of the same sign.
TEST_F(SendPlugin, PassFlushesOnlyDenormalSamples) {
  const float samples[] = {1e-38f, -1e-38f, 1e-45f, -0.0f, 0.0f, 1.2e-38f, -0.25f, 0.75f};
  const float expected[] = {0.0f, -0.0f, 0.0f, -0.0f, 0.0f, 1.2e-38f, -0.25f, 0.75f};
  constexpr int kCount = static_cast<int>(std::size(samples));
  instance->start(48000.0, 256);
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace);
    for (int c = 0; c < 2; ++c) std::copy(samples, samples + kCount, in.channel(c));
    float **outputs = inPlace ? in.pointers() : out.pointers();
    instance->process(in.pointers(), outputs, kCount);
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(std::signbit(outputs[c][i]), std::signbit(expected[i])) << i;
        EXPECT_EQ(outputs[c][i], expected[i]) << i;
      }
    }
  }
}

// What a vocoder reading the bus receives, through a reader of our own.
TEST_F(SendPlugin, AReaderReceivesTheScaledInput) {
  std::string level = "-6";
  instance->dispatch(vst::effString2Parameter, 1, 0, level.data());
  std::string mute = "Mute";
  instance->dispatch(vst::effString2Parameter, 2, 0, mute.data());
  instance->start(48000.0, 256);
  fillInput(256);
  out.fill(1.0f);
  instance->process(in.pointers(), out.pointers(), 256);

  audiolink::LinkReader reader(segment);
  hostkit::ChannelBuffers carrier(2, 256);
  ASSERT_TRUE(reader.read(1, carrier.channel(0), carrier.channel(1), 256,
                          audiolink::ReadTransport{false, false, 0.0}));
  for (int i : {1, 100, 255}) {
    EXPECT_NEAR(carrier.channel(0)[i], in.channel(0)[i] * 0.501187f, 1e-5f) << i;
    EXPECT_NEAR(carrier.channel(1)[i], in.channel(1)[i] * 0.501187f, 1e-5f) << i;
    EXPECT_EQ(out.channel(0)[i], 0.0f) << i;
  }
}

// The descriptor that tools read through 'TOvs' describes the sender's own parameters.
TEST_F(SendPlugin, DescribesItselfToTools) {
  const char *json = nullptr;
  const intptr_t length =
      instance->dispatch(vst::effVendorSpecific, vst::fourCC('T', 'O', 'v', 's'), 1, &json);
  ASSERT_GT(length, 0);
  ASSERT_NE(json, nullptr);
  EXPECT_EQ(
      std::string(json, static_cast<size_t>(length)),
      R"({"sdkTools":1,"name":"Cobaltmouth Send","vendor":"ZEMBRA7","uniqueId":1514368371,)"
      R"("version":1000,"isInstrument":false,"mpe":false,"numInputs":2,"numOutputs":2,)"
      R"("params":[{"index":0,"id":"bus","name":"Bus","unit":"","kind":"choice","min":0,)"
      R"("max":3,"default":0,"skew":1,"log":false,"decimals":2,)"
      R"("choices":["Bus 1","Bus 2","Bus 3","Bus 4"]},)"
      R"({"index":1,"id":"level","name":"Level","unit":"dB","kind":"float","min":-24,"max":12,)"
      R"("default":0,"skew":1,"log":false,"decimals":1,"choices":[]},)"
      R"({"index":2,"id":"output","name":"Output","unit":"","kind":"choice","min":0,"max":1,)"
      R"("default":0,"skew":1,"log":false,"decimals":2,"choices":["Pass","Mute"]}],)"
      R"("programs":[],"meters":[{"index":0,"id":"busstatus","name":"Bus Status","unit":"",)"
      R"("min":0,"max":2,"integer":false,"choices":["Off","Publishing","Waiting"]},)"
      R"({"index":1,"id":"busholder","name":"Bus Holder","unit":"","min":0,"max":4194304,)"
      R"("integer":true,"choices":[]}]})");
  EXPECT_EQ(instance->findParameter("output"), 2);
}

// A host saves the sender with its project and restores it into a new instance.
TEST_F(SendPlugin, StateTravelsInTheChunk) {
  const char *typed[] = {"Bus 3", "-9.5", "Mute"};
  for (int i = 0; i < 3; ++i) {
    std::string text = typed[i];
    ASSERT_EQ(instance->dispatch(vst::effString2Parameter, i, 0, text.data()), 1) << i;
  }
  void *data = nullptr;
  const intptr_t size = instance->dispatch(vst::effGetChunk, 0, 0, &data);
  ASSERT_GT(size, 4);
  ASSERT_NE(data, nullptr);
  const std::vector<uint8_t> chunk(static_cast<uint8_t *>(data),
                                   static_cast<uint8_t *>(data) + size);
  EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 4), "TOVP");

  auto restored = hostkit::Instance::create(library, &host);
  ASSERT_TRUE(restored);
  std::vector<uint8_t> copy = chunk;
  ASSERT_EQ(
      restored->dispatch(vst::effSetChunk, 0, static_cast<intptr_t>(copy.size()), copy.data()), 1);
  EXPECT_EQ(restored->text(vst::effGetParamDisplay, 0), "Bus 3");
  EXPECT_EQ(restored->text(vst::effGetParamDisplay, 1), "-9.5");
  EXPECT_EQ(restored->text(vst::effGetParamDisplay, 2), "Mute");
}

// Both libraries in one process meet on the same link file: the vocoder hears nothing from a
// sender on another bus, and vocodes what the sender publishes on its own bus.
TEST_F(SendPlugin, AVocoderInTheSameProcessUsesItsCarrier) {
  std::string error;
  auto vocoderLibrary = hostkit::Library::open(COBALTMOUTH_PLUGIN_PATH, error);
  ASSERT_TRUE(vocoderLibrary) << error;
  // Whatever was published on bus 4 before is stale once 160 ms have passed.
  manual_clock::ManualClock clock;
  clock.advanceMs(200);
  for (const char *senderBus : {"Bus 3", "Bus 4"}) {
    SCOPED_TRACE(senderBus);
    auto sender = hostkit::Instance::create(library, &host);
    auto vocoder = hostkit::Instance::create(vocoderLibrary, &host);
    ASSERT_TRUE(sender && vocoder);
    std::string bus = senderBus, listen = "Bus 4", noConsonants = "0";
    ASSERT_EQ(sender->dispatch(vst::effString2Parameter, 0, 0, bus.data()), 1);
    ASSERT_EQ(vocoder->dispatch(vst::effString2Parameter, 1, 0, listen.data()), 1);
    ASSERT_EQ(vocoder->dispatch(vst::effString2Parameter, 11, 0, noConsonants.data()), 1);
    sender->start(48000.0, 256);
    vocoder->start(48000.0, 256);

    hostkit::ChannelBuffers carrier(2, 256), voice(2, 256), sent(2, 256), vocoded(2, 256);
    double energy = 0.0;
    for (int block = 0; block < 100; ++block) {
      for (int i = 0; i < 256; ++i) {
        const int frame = block * 256 + i;
        carrier.channel(0)[i] = carrier.channel(1)[i] = (frame / 100) % 2 == 0 ? 0.5f : -0.5f;
        voice.channel(0)[i] = voice.channel(1)[i] =
            0.3f * std::sin(2.0f * 3.14159265f * 300.0f * static_cast<float>(frame) / 48000.0f);
      }
      sender->process(carrier.pointers(), sent.pointers(), 256);
      vocoder->process(voice.pointers(), vocoded.pointers(), 256);
      if (block >= 50)
        for (int i = 0; i < 256; ++i) {
          const float v = vocoded.channel(0)[i];
          energy += static_cast<double>(v * v);
        }
    }
    const double rms = std::sqrt(energy / (50.0 * 256.0));
    if (std::string(senderBus) == "Bus 4")
      EXPECT_GT(rms, 1e-3);
    else
      EXPECT_LT(rms, 1e-5);
  }
}

} // namespace

namespace {

// A sender that splits long host blocks into slots and a vocoder that reads long blocks in
// pieces of a slot meet piece by piece: a long block sounds exactly as the same frames do
// in consecutive blocks of at most one slot, with the transport stopped or playing.
TEST_F(SendPlugin, LongBlocksReachTheVocoderWhole) {
  // Time stands still: no block ages past the link's freshness limit, however slow the
  // machine (or its emulator) is.
  const manual_clock::ManualClock clock;
  instance.reset(); // it holds bus 1; the senders below claim their buses themselves
  std::string error;
  auto vocoderLibrary = hostkit::Library::open(COBALTMOUTH_PLUGIN_PATH, error);
  ASSERT_TRUE(vocoderLibrary) << error;
  struct Case {
    int frames;
    bool playing;
  } cases[] = {{4096, false}, {6000, false}, {4096, true}, {6000, true}};
  // Vocoded left output of `blocks` host blocks cut as `cuts` (frame counts, repeated),
  // after one short block: a reader's first read takes the newest slot, so both runs start
  // with a block of a single slot.
  const auto run = [&](int bus, const std::vector<int> &cuts, int blocks, bool playing) {
    auto sender = hostkit::Instance::create(library, &host);
    auto vocoder = hostkit::Instance::create(vocoderLibrary, &host);
    sender->setParameter(0, static_cast<float>(bus - 1) / 3.0f);
    vocoder->setParameter(1, static_cast<float>(bus - 1) / 3.0f);
    int largest = 0;
    for (int cut : cuts) largest = std::max(largest, cut);
    // The bus starts empty, so both runs begin on their own first block.
    std::memset(&segment->buses[bus - 1], 0, sizeof(audiolink::LinkBus));
    sender->start(48000.0, largest);
    vocoder->start(48000.0, largest);
    host.answerTime = playing;
    hostkit::ChannelBuffers carrier(2, largest), voice(2, largest), sent(2, largest),
        vocoded(2, largest);
    std::vector<float> result;
    int frame = 0;
    std::vector<int> sequence = {256};
    for (int block = 0; block < blocks; ++block)
      sequence.insert(sequence.end(), cuts.begin(), cuts.end());
    for (int cut : sequence) {
      for (int i = 0; i < cut; ++i, ++frame) {
        const float t = static_cast<float>(frame) / 48000.0f;
        carrier.channel(0)[i] = carrier.channel(1)[i] = (frame / 100) % 2 == 0 ? 0.5f : -0.5f;
        voice.channel(0)[i] = voice.channel(1)[i] =
            0.3f * std::sin(2.0f * 3.14159265f * 300.0f * t);
      }
      host.timeInfo.samplePos = frame - cut;
      host.timeInfo.sampleRate = 48000.0;
      host.timeInfo.flags = vst::kVstTransportPlaying;
      // The sender runs first in the cycle, so the vocoder hears each block at once.
      sender->process(carrier.pointers(), sent.pointers(), cut);
      vocoder->process(voice.pointers(), vocoded.pointers(), cut);
      result.insert(result.end(), vocoded.channel(0), vocoded.channel(0) + cut);
    }
    host.answerTime = false;
    return result;
  };
  int runs = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.frames) + (c.playing ? " playing" : " stopped"));
    std::vector<int> slots;
    for (int done = 0; done < c.frames; done += 2048)
      slots.push_back(std::min(2048, c.frames - done));
    // A run that shares a bus with an earlier one starts on the newest block, its own.
    const std::vector<float> whole = run(1 + runs++ % 4, {c.frames}, 8, c.playing);
    const std::vector<float> sliced = run(1 + runs++ % 4, slots, 8, c.playing);
    ASSERT_EQ(whole.size(), sliced.size());
    EXPECT_EQ(whole, sliced);
    double energy = 0.0;
    for (size_t i = whole.size() / 2; i < whole.size(); ++i)
      energy += static_cast<double>(whole[i] * whole[i]);
    EXPECT_GT(energy / (static_cast<double>(whole.size()) / 2.0), 1e-6);
  }
}

// A reader switched off and on again (the host resets it) while a sender goes on: what it
// delivers goes on where it stopped, no frame twice and none missed, whether the sender's
// blocks are longer than the reader's or shorter, the transport playing or stopped. The
// reader is a loaded plug-in's (the link tap's, which writes out what it reads).
TEST_F(SendPlugin, AReaderResetHearsEveryFrameOnce) {
  const manual_clock::ManualClock clock; // no block ages past the freshness limit
  instance.reset();                      // it holds bus 1; the sender below claims it itself
  ASSERT_EQ(setenv("COBALTMOUTH_LINK_TAP_READER", "1", 1), 0);
  std::string error;
  auto tapLibrary = hostkit::Library::open(COBALTMOUTH_LINK_TAP_PLUGIN_PATH, error);
  ASSERT_TRUE(tapLibrary) << error;
  struct Case {
    int senderBlock;
    int readerBlock;
    bool playing;
  };
  const Case cases[] = {{1024, 256, true},  {1024, 256, false}, {256, 1024, true},
                        {256, 1024, false}, {512, 512, true},   {512, 512, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "sender " << c.senderBlock << ", reader " << c.readerBlock
                                    << (c.playing ? ", playing" : ", stopped"));
    std::memset(&segment->buses[0], 0, sizeof(audiolink::LinkBus));
    auto sender = hostkit::Instance::create(library, &host);
    auto tap = hostkit::Instance::create(tapLibrary, &host);
    ASSERT_TRUE(sender && tap);
    sender->start(48000.0, c.senderBlock);
    tap->start(48000.0, c.readerBlock);
    host.answerTime = true;
    host.timeInfo.sampleRate = 48000.0;
    host.timeInfo.flags = c.playing ? vst::kVstTransportPlaying : 0;
    // Frame n of the carrier is n + 1, exact as a float and passed on at the sender's 0 dB.
    const int cycle = std::max(c.senderBlock, c.readerBlock);
    hostkit::ChannelBuffers carrier(2, cycle), sent(2, cycle), heard(2, cycle), silent(2, cycle);
    std::vector<float> stream;
    int published = 0;
    int read = 0;
    for (int cycles = 0; cycles < 40; ++cycles) {
      // One host cycle of the longer block: the sender first, then the reader.
      for (int done = 0; done < cycle; done += c.senderBlock, published += c.senderBlock) {
        for (int i = 0; i < c.senderBlock; ++i)
          carrier.channel(0)[i] = carrier.channel(1)[i] = static_cast<float>(published + i + 1);
        host.timeInfo.samplePos = published;
        sender->process(carrier.pointers(), sent.pointers(), c.senderBlock);
      }
      for (int done = 0; done < cycle; done += c.readerBlock, read += c.readerBlock) {
        host.timeInfo.samplePos = read;
        tap->process(silent.pointers(), heard.pointers(), c.readerBlock);
        stream.insert(stream.end(), heard.channel(0), heard.channel(0) + c.readerBlock);
        if (read / c.readerBlock == 9 || read / c.readerBlock == 22) {
          tap->suspend();
          tap->resume();
        }
      }
    }
    host.answerTime = false;
    const auto first =
        std::find_if(stream.begin(), stream.end(), [](float v) { return v != 0.0f; });
    ASSERT_LT(first - stream.begin(), 2 * cycle) << "heard within the first cycles";
    for (auto at = first + 1; at != stream.end(); ++at)
      ASSERT_EQ(*at, *(at - 1) + 1.0f) << "frame " << (at - stream.begin());
  }
  unsetenv("COBALTMOUTH_LINK_TAP_READER");
}

// A sender whose host blocks differ from the vocoder's, on one clock (sender first in each
// cycle): the vocoder hears the whole carrier, so its output has no block-rate modulation and
// the level of equal block sizes.
TEST_F(SendPlugin, SenderBlocksOtherThanTheVocodersSoundAsEqualOnes) {
  const manual_clock::ManualClock clock; // no block ages past the freshness limit
  instance.reset(); // it holds bus 1; the senders below claim their buses themselves
  std::string error;
  auto vocoderLibrary = hostkit::Library::open(COBALTMOUTH_PLUGIN_PATH, error);
  ASSERT_TRUE(vocoderLibrary) << error;
  constexpr int kVocoderBlock = 1024;
  constexpr int kFrames = 48 * 1024;
  // The vocoded output's mean level in each quarter of the vocoder's blocks, over the second
  // half of the run.
  struct Levels {
    double quarter[4] = {};
    double all = 0.0;
  };
  const auto run = [&](int bus, int senderBlock) {
    auto sender = hostkit::Instance::create(library, &host);
    auto vocoder = hostkit::Instance::create(vocoderLibrary, &host);
    sender->setParameter(0, static_cast<float>(bus - 1) / 3.0f);
    vocoder->setParameter(1, static_cast<float>(bus - 1) / 3.0f);
    vocoder->setParameter(11, 0.0f); // no consonant noise: the carrier alone is heard
    std::memset(&segment->buses[bus - 1], 0, sizeof(audiolink::LinkBus));
    sender->start(48000.0, senderBlock);
    vocoder->start(48000.0, kVocoderBlock);
    hostkit::ChannelBuffers carrier(2, senderBlock), sent(2, senderBlock);
    hostkit::ChannelBuffers voice(2, kVocoderBlock), vocoded(2, kVocoderBlock);
    Levels levels;
    int sentFrames = 0;
    for (int at = 0; at < kFrames; at += kVocoderBlock) {
      while (sentFrames < at + kVocoderBlock) {
        for (int i = 0; i < senderBlock; ++i) {
          const float phase = static_cast<float>((sentFrames + i) % 436) / 436.0f;
          carrier.channel(0)[i] = carrier.channel(1)[i] = phase - 0.5f;
        }
        sender->process(carrier.pointers(), sent.pointers(), senderBlock);
        sentFrames += senderBlock;
      }
      // A steady voice, rich in partials: a 150 Hz pulse train.
      for (int i = 0; i < kVocoderBlock; ++i)
        voice.channel(0)[i] = voice.channel(1)[i] = (at + i) % 320 < 16 ? 0.5f : 0.0f;
      vocoder->process(voice.pointers(), vocoded.pointers(), kVocoderBlock);
      if (at < kFrames / 2) continue;
      for (int i = 0; i < kVocoderBlock; ++i) {
        const double v = vocoded.channel(0)[i];
        levels.quarter[i * 4 / kVocoderBlock] += v * v;
        levels.all += v * v;
      }
    }
    for (double &q : levels.quarter) q = std::sqrt(q / (kFrames / 8.0));
    levels.all = std::sqrt(levels.all / (kFrames / 2.0));
    return levels;
  };
  int runs = 0;
  for (const int senderBlock : {256, 512, 4096}) {
    SCOPED_TRACE(testing::Message() << "sender blocks of " << senderBlock);
    const Levels equal = run(1 + runs++ % 4, kVocoderBlock);
    const Levels other = run(1 + runs++ % 4, senderBlock);
    ASSERT_GT(equal.all, 1e-3) << "the equal-size run vocodes the carrier";
    EXPECT_NEAR(other.all, equal.all, 0.05 * equal.all);
    for (int q = 0; q < 4; ++q) EXPECT_NEAR(other.quarter[q], other.all, 0.05 * other.all) << q;
  }
}

} // namespace
