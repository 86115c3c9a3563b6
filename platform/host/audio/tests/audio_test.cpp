// Tests of the host audio outputs: the ZEMBROT_AUDIO setting, WAV recording at the chip's rate
// and converted to a fixed rate, the lock-free ring, and the SDL device on the dummy driver.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/host/audio/resampler.h"
#include "platform/host/audio/spsc_ring.h"
#include "platform/host/audio/wav_sink.h"
#include "platform/host/native/audio_setting.h"
#include "platform/host/sdl/sdl_audio_sink.h"
#include "tests/support/scratch.h"
#include "tests/support/test_names.h"

namespace zembrot {
namespace {

// A WAV file's name in a folder of the test's own, which goes with the returned guard.
struct TempWav {
  test_support::ScratchFolder folder{"zembrot-audio"};
  std::string path(const std::string& name) const { return (folder / (name + ".wav")).string(); }
};

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

std::vector<int16_t> sine(double hz, double rate, size_t frames) {
  std::vector<int16_t> s(2 * frames);
  for (size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<int16_t>(
        std::lround(12000 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate)));
    s[2 * i] = v;
    s[2 * i + 1] = static_cast<int16_t>(-v);
  }
  return s;
}

double rising_crossings_per_second(const std::vector<int16_t>& stereo, double rate) {
  double first = -1, last = -1;
  int n = 0;
  for (size_t i = 2; i < stereo.size(); i += 2) {
    if (stereo[i - 2] < 0 && stereo[i] >= 0) {
      const double t =
          static_cast<double>(i / 2 - 1) + double(-stereo[i - 2]) / (stereo[i] - stereo[i - 2]);
      if (first < 0) first = t;
      last = t;
      ++n;
    }
  }
  return n > 1 ? (n - 1) * rate / (last - first) : 0;
}

TEST(AudioWav, NativeRateStoresFramesAsTheyComeAndNamesTheLastRate) {
  TempWav temp;
  const std::string path = temp.path("native");
  const auto a = sine(440, 44100, 1000);
  const auto b = sine(440, 30870, 500);
  {
    WavSink wav(path, 0);
    ASSERT_TRUE(wav.ok()) << wav.error();
    wav.write(a.data(), 1000, 44100.0);
    wav.write(b.data(), 500, 30870.0);
    EXPECT_TRUE(wav.close());
  }
  const auto bytes = read_file(path);
  ASSERT_EQ(bytes.size(), 44u + 1500 * 4);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(u32(bytes, 4), 36u + 1500 * 4);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32(bytes, 20), 0x00020001u);  // PCM, 2 channels
  EXPECT_EQ(u32(bytes, 24), 30870u);
  EXPECT_EQ(u32(bytes, 28), 30870u * 4);
  EXPECT_EQ(u32(bytes, 32), 0x00100004u);  // 4 bytes a frame, 16 bits
  EXPECT_EQ(u32(bytes, 40), 1500u * 4);
  EXPECT_EQ(0, std::memcmp(bytes.data() + 44, a.data(), a.size() * 2));
  EXPECT_EQ(0, std::memcmp(bytes.data() + 44 + a.size() * 2, b.data(), b.size() * 2));
}

TEST(AudioWav, FixedRateConvertsLengthAndKeepsPitch) {
  TempWav temp;
  const std::string path = temp.path("fixed");
  const auto tone = sine(1000, 30870, 30870);  // one second
  WavSink wav(path, 48000);
  ASSERT_TRUE(wav.ok()) << wav.error();
  for (size_t i = 0; i < 30870; i += 1000) {
    wav.write(tone.data() + 2 * i, std::min<size_t>(1000, 30870 - i), 30870.0);
  }
  ASSERT_TRUE(wav.close());
  EXPECT_NEAR(static_cast<double>(wav.frames_written()), 48000, 8);
  const auto bytes = read_file(path);
  EXPECT_EQ(u32(bytes, 24), 48000u);
  std::vector<int16_t> out((bytes.size() - 44) / 2);
  std::memcpy(out.data(), bytes.data() + 44, out.size() * 2);
  EXPECT_NEAR(rising_crossings_per_second(out, 48000), 1000, 1);
}

// Level of `hz` in the left channel relative to full scale, in dB (Hann-windowed single bin).
double level_db(const std::vector<int16_t>& stereo, double hz, double rate) {
  const size_t n = stereo.size() / 2;
  double re = 0, im = 0, window_sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double w =
        0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n));
    const double phase = 2 * M_PI * hz * static_cast<double>(i) / rate;
    re += w * stereo[2 * i] * std::cos(phase);
    im += w * stereo[2 * i] * std::sin(phase);
    window_sum += w;
  }
  return 20 * std::log10(2 * std::hypot(re, im) / window_sum / 32768 + 1e-30);
}

struct ConverterUse {
  const char* name;
  Resampler::Use use;
  size_t step;  // frames a push
};

// Converts 30,870 Hz frames to 48 kHz as `use` takes them: a file's in one push, the audio
// device's in steps of 31 frames (what 1 ms of emulated time makes). `most_held` gets the most
// output the converter held back after a push.
std::vector<int16_t> convert_to_48k(const std::vector<int16_t>& in, const ConverterUse& use,
                                    double* most_held = nullptr) {
  std::vector<int16_t> out;
  Resampler r(
      48000,
      [](void* context, const int16_t* stereo, size_t frames) {
        auto* o = static_cast<std::vector<int16_t>*>(context);
        o->insert(o->end(), stereo, stereo + 2 * frames);
      },
      &out, use.use);
  double held = 0;
  for (size_t at = 0; at < in.size() / 2; at += use.step) {
    r.push(in.data() + 2 * at, std::min(use.step, in.size() / 2 - at), 30870.0);
    held = std::max(held, r.held_frames());
  }
  r.flush();
  if (most_held) *most_held = held;
  return out;
}

class AudioResamplerTest : public ::testing::TestWithParam<ConverterUse> {};

// Both uses keep the band flat to 91 % of the chip's band (13.9 kHz at 20 voices) and the
// images that rate conversion makes (30,870 Hz - f) at least 110 dB down: the files, and the
// sound device, whose converter also holds back no more than it promises.
TEST_P(AudioResamplerTest, PassesTheBandFlatAndKeepsImagesFarDown) {
  struct Tone {
    double hz;
    double image_hz;
  };
  for (const Tone t : {Tone{1000, 29870}, Tone{10000, 20870}, Tone{13900, 16970}}) {
    const auto in = sine(t.hz, 30870, 30870);
    const auto in_level = level_db(in, t.hz, 30870);
    double most_held = 0;
    auto out = convert_to_48k(in, GetParam(), &most_held);
    // Leave out the converter's start and end, where the tone starts and stops.
    out = std::vector<int16_t>(out.begin() + 2 * 4800, out.end() - 2 * 4800);
    EXPECT_NEAR(level_db(out, t.hz, 48000), in_level, 0.1) << t.hz << " Hz";
    if (t.image_hz < 24000) {
      EXPECT_LT(level_db(out, t.image_hz, 48000) - in_level, -110) << t.hz << " Hz";
    }
    if (GetParam().use == Resampler::Use::kStream) {
      EXPECT_LE(most_held, Resampler::kStreamHoldSeconds * 48000) << t.hz << " Hz";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Uses, AudioResamplerTest,
                         ::testing::Values(ConverterUse{"File", Resampler::Use::kFile, 30870},
                                           ConverterUse{"SoundDevice", Resampler::Use::kStream,
                                                        31}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(AudioWav, ALengthSetInFramesIsKeptExactlyAndClipsAreCounted) {
  // A full-scale square overshoots the rails once converted: those samples are held at the
  // rails and counted, never wrapped.
  std::vector<int16_t> square(2 * 30870);
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 2) % 64 < 32 ? 32767 : -32768;
  for (const uint64_t length : {uint64_t{24000}, uint64_t{96000}}) {
    TempWav temp;
    const std::string path = temp.path("length");
    WavSink wav(path, 48000);
    wav.set_length(length);
    wav.write(square.data(), 30870, 30870.0);
    ASSERT_TRUE(wav.close());
    EXPECT_EQ(wav.frames_written(), length);
    EXPECT_EQ(u32(read_file(path), 40), length * 4);
    EXPECT_GT(wav.clipped_samples(), 0u);
  }
}

TEST(AudioWav, ConvertedFilesAreTheSameOnEveryRun) {
  // The converter must add nothing random (no dither): a render is reproducible.
  const auto tone = sine(997, 30870, 20000);
  std::vector<std::vector<uint8_t>> runs;
  for (const char* name : {"same-a", "same-b"}) {
    TempWav temp;
    const std::string path = temp.path(name);
    WavSink wav(path, 48000);
    ASSERT_TRUE(wav.ok()) << wav.error();
    wav.write(tone.data(), 20000, 30870.0);
    ASSERT_TRUE(wav.close());
    runs.push_back(read_file(path));
  }
  EXPECT_EQ(runs[0], runs[1]);
}

TEST(AudioWav, AChangeOfChipRateLosesNothingAndKeepsPitch) {
  // Half a second at each of two chip rates (the voice count changed): the converter is drained
  // and started again, so the file holds one second and the tone stays at 1 kHz in both halves.
  TempWav temp;
  const std::string path = temp.path("rates");
  const auto slow = sine(1000, 30870, 15435);
  const auto fast = sine(1000, 44100, 22050);
  WavSink wav(path, 48000);
  ASSERT_TRUE(wav.ok()) << wav.error();
  for (size_t i = 0; i < 15435; i += 700) {
    wav.write(slow.data() + 2 * i, std::min<size_t>(700, 15435 - i), 30870.0);
  }
  for (size_t i = 0; i < 22050; i += 700) {
    wav.write(fast.data() + 2 * i, std::min<size_t>(700, 22050 - i), 44100.0);
  }
  ASSERT_TRUE(wav.close());
  EXPECT_NEAR(static_cast<double>(wav.frames_written()), 48000, 16);
  const auto bytes = read_file(path);
  std::vector<int16_t> out((bytes.size() - 44) / 2);
  std::memcpy(out.data(), bytes.data() + 44, out.size() * 2);
  const auto half = static_cast<std::ptrdiff_t>(out.size() / 2);
  EXPECT_NEAR(rising_crossings_per_second({out.begin(), out.begin() + half}, 48000), 1000, 3);
  EXPECT_NEAR(rising_crossings_per_second({out.begin() + half, out.end()}, 48000), 1000, 3);
}

// "-" is standard output: a pipe gets a streaming header ahead of the frames (it cannot be
// rewritten later), a regular file the exact one.
TEST(AudioWav, StandardOutputGetsAStreamingHeaderOnAPipeAndTheExactOneOnAFile) {
  const auto tone = sine(440, 30870, 1000);
  auto record_to = [&](int fd) {
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    {
      WavSink wav("-", 0);
      EXPECT_TRUE(wav.ok()) << wav.error();
      wav.write(tone.data(), 1000, 30870.0);
      EXPECT_TRUE(wav.close()) << wav.error();
    }
    dup2(saved, STDOUT_FILENO);
    close(saved);
  };
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  record_to(fds[1]);
  close(fds[1]);
  std::vector<uint8_t> piped;
  uint8_t buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) piped.insert(piped.end(), buf, buf + n);
  close(fds[0]);
  ASSERT_EQ(piped.size(), 44u + 4000);
  EXPECT_EQ(u32(piped, 4), 0xFFFFFFFFu);
  EXPECT_EQ(u32(piped, 40), 0xFFFFFFFFu);
  EXPECT_EQ(u32(piped, 24), 30870u);
  EXPECT_EQ(0, std::memcmp(piped.data() + 44, tone.data(), 4000));

  TempWav temp;
  const std::string path = temp.path("stdout");
  int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  record_to(file);
  close(file);
  const auto bytes = read_file(path);
  ASSERT_EQ(bytes.size(), 44u + 4000);
  EXPECT_EQ(u32(bytes, 40), 4000u);
  EXPECT_EQ(u32(bytes, 24), 30870u);
}

TEST(AudioWav, AWriteErrorIsKeptAndTheRecordingStops) {
  WavSink wav("/dev/full", 0);
  const auto tone = sine(440, 30870, 30870);
  wav.write(tone.data(), 30870, 30870.0);
  EXPECT_FALSE(wav.ok());
  EXPECT_NE(wav.error().find("/dev/full: cannot write: No space left on device"), std::string::npos)
      << wav.error();
  EXPECT_EQ(wav.frames_written(), 0u);
  EXPECT_FALSE(wav.close());
}

TEST(AudioWav, UnwritablePathIsAnErrorNamingIt) {
  WavSink wav("/nonexistent-dir/x.wav", 0);
  EXPECT_FALSE(wav.ok());
  EXPECT_NE(wav.error().find("/nonexistent-dir/x.wav"), std::string::npos);
  EXPECT_FALSE(wav.close());
}

struct SettingCase {
  const char* setting;
  bool valid;
  const char* error_part;
  const char* name = nullptr;  // the case's name, when the setting's own would not do
};

class AudioSettingTest : public ::testing::TestWithParam<SettingCase> {};

TEST_P(AudioSettingTest, MakesASinkOrSaysWhatIsWrong) {
  std::string error;
  std::string setting = GetParam().setting;
  TempWav temp;
  if (setting == "wav:TEMP") setting = "wav:" + temp.path("setting");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  BuiltAudioSink built = make_audio_sink(setting, &error);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(built.sink != nullptr, GetParam().valid) << error;
  // What it says it built is the sink itself: a recording for wav:, never the device for none.
  const bool wav = setting.rfind("wav:", 0) == 0;
  EXPECT_EQ(built.recording != nullptr, wav && GetParam().valid);
  EXPECT_TRUE(built.recording == nullptr || built.recording == built.sink.get());
  EXPECT_TRUE(built.device == nullptr || built.device == built.sink.get());
  EXPECT_TRUE(setting != "none" || built.device == nullptr);
  if (!GetParam().valid) {
    EXPECT_NE(error.find(GetParam().error_part), std::string::npos) << error;
  } else {
    EXPECT_EQ(out, "");  // a valid setting, auto included, prints nothing at all
    EXPECT_EQ(err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AudioSettingTest,
    ::testing::Values(SettingCase{"auto", true, ""}, SettingCase{"", true, ""},
                      SettingCase{"none", true, ""}, SettingCase{"wav:TEMP", true, ""},
                      SettingCase{"wav:", false, "wav:PATH"},
                      SettingCase{"wav:/nonexistent-dir/a.wav", false, "/nonexistent-dir/a.wav"},
                      // Standard output holds the console text: no recording there.
                      SettingCase{"wav:-", false, "wav:- would mix the recording", "wav_stdout"},
                      // A path in the message has its control bytes escaped.
                      SettingCase{"wav:/nonexistent-dir/\x1b[31mred.wav", false,
                                  "/nonexistent-dir/\\x1B[31mred.wav: cannot create",
                                  "wav_escaped"},
                      SettingCase{"loud", false, "'loud'"}, SettingCase{"AUTO", false, "'AUTO'"}),
    ([](const ::testing::TestParamInfo<SettingCase>& c) {
      return c.param.name ? std::string(c.param.name)
                          : ::zembrot::test_support::case_name(c.param.setting);
    }));

TEST(AudioSdl, LevelScalesTheDeviceOutputAndFullLevelLeavesItAlone) {
  struct Case {
    uint32_t percent;
    std::vector<int16_t> in, out;
  };
  for (const Case& c :
       {Case{100, {32767, -32768, 5}, {32767, -32768, 5}}, Case{150, {1000, -1000}, {1000, -1000}},
        Case{50, {32767, -32768, 5, -5}, {16383, -16384, 2, -2}},
        Case{0, {32767, -32768}, {0, 0}}}) {
    std::vector<int16_t> samples = c.in;
    SdlAudioSink::apply_level(samples.data(), samples.size(), c.percent);
    EXPECT_EQ(samples, c.out) << c.percent << " %";
  }
}

TEST(AudioRing, KeepsOrderAcrossWrapAndHonoursItsLimit) {
  SpscFrameRing ring(8);
  std::vector<int16_t> in(2 * 20), out(2 * 20);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>(i);
  EXPECT_EQ(ring.push(in.data(), 6, 5), 5u);  // the limit, below the capacity
  EXPECT_EQ(ring.pop(out.data(), 3), 3u);
  EXPECT_EQ(ring.push(in.data() + 10, 10, 100), 6u);  // 2 left + 6 = the capacity of 8
  EXPECT_EQ(ring.pop(out.data() + 6, 20), 8u);
  const std::vector<int16_t> expect = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                       11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 22), expect);
  EXPECT_EQ(ring.pop(out.data(), 1), 0u);
}

TEST(AudioRing, TwoThreadsSeeEveryFrameInOrder) {
  SpscFrameRing ring(256);
  constexpr int kFrames = 200000;
  std::thread consumer([&] {
    int16_t f[2 * 64];
    int next = 0;
    while (next < kFrames) {
      const size_t n = ring.pop(f, 64);
      for (size_t i = 0; i < n; ++i, ++next) {
        ASSERT_EQ(f[2 * i], static_cast<int16_t>(next));
        ASSERT_EQ(f[2 * i + 1], static_cast<int16_t>(~next));
      }
    }
  });
  int sent = 0;
  while (sent < kFrames) {
    int16_t f[2 * 32];
    const int n = std::min(32, kFrames - sent);
    for (int i = 0; i < n; ++i) {
      f[2 * i] = static_cast<int16_t>(sent + i);
      f[2 * i + 1] = static_cast<int16_t>(~(sent + i));
    }
    sent += static_cast<int>(ring.push(f, static_cast<size_t>(n), 256));
  }
  consumer.join();
}

// The dummy driver (set for these tests) plays into nothing but runs the callback thread.
TEST(AudioSdl, DeviceDrainsTheQueueAndNeverHoldsMoreThan50ms) {
  std::string error;
  auto sink = SdlAudioSink::open(false, &error);
  if (!sink) GTEST_SKIP() << "no SDL audio driver here: " << error;
  EXPECT_TRUE(sink->paces_time());
  EXPECT_LE(sink->queue_limit_frames() + sink->device_buffer_frames(),
            SdlAudioSink::kMaxLatencySeconds * sink->device_rate() + 1);
  // Produce 0.3 s as a machine would, in time slices of about 1 ms (31 frames), keeping the
  // queue near the target.
  const auto tone = sine(440, 30870, 31);
  size_t produced = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (produced < 30870 * 3 / 10 && std::chrono::steady_clock::now() < deadline) {
    if (sink->seconds_queued() < SdlAudioSink::kTargetQueueSeconds) {
      sink->write(tone.data(), 31, 30870.0);
      produced += 31;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LE(sink->seconds_queued(), SdlAudioSink::kMaxLatencySeconds);
  }
  EXPECT_GE(produced, 30870u * 3 / 10) << "the device did not consume";
  EXPECT_EQ(sink->dropped_frames(), 0u);
  // Left alone the queue runs dry and the device plays silence.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(sink->seconds_queued(), 0.0);
}

}  // namespace
}  // namespace zembrot
