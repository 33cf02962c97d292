// The turns of the natives, over a fake JVM that calls them directly. Eight feeders call one capture back to back,
// each native held 300 us inside its turn; a reader calls it every 2 ms, and a native on a second capture that nobody
// else uses every 2 ms too. Measured: how long the lone native waits from its call to its turn, and on the busy capture
// how often the reader is served after a call that began 100 us or more after it, and how long it waits; then, beside
// them, the same hand-offs between bare threads. Arg 1 loads every processor with a busy thread of its own meanwhile.
#include <benchmark/benchmark.h>

#include <jni.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bridge/fake_jni.h"

extern "C" {
jint Java_tarvek_vistelo_TarvekVistelo_createNativeObject(JNIEnv*, jclass);
void Java_tarvek_vistelo_TarvekVistelo_deleteNativeObject(JNIEnv*, jclass, jint);
jint Java_tarvek_vistelo_TarvekVistelo_nativeGetUseThreshold(JNIEnv*, jclass, jint, jintArray);
}

namespace tvk::bench {
namespace {

using Clock = std::chrono::steady_clock;
using Nanoseconds = int64_t;

constexpr int32_t kFeeders = 8;
constexpr Nanoseconds kHeld = 300'000;            // by each feeder's native, inside its turn
constexpr Nanoseconds kPeriod = 2'000'000;        // of the reader and of the lone native
constexpr Nanoseconds kLater = 100'000;           // a call that began this much after the reader's is a later one
constexpr Nanoseconds kAhead = kFeeders * kHeld;  // the most that the calls ahead of the reader take
constexpr auto kDuration = std::chrono::seconds(4);

Nanoseconds now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

struct Call {
  // When the native was called, got its turn, and gave its array back, just before it gives the turn back; INT64_MAX
  // while it has not got there.
  Nanoseconds called, turn = INT64_MAX, left = INT64_MAX;
};

// The call of this thread that is under way, and how long its native holds the turn.
thread_local Call* current = nullptr;
thread_local Nanoseconds heldFor = 0;

// The natives take the elements of their array inside their turn: that is where the turn is seen and held.
class TurnJni {
 public:
  TurnJni() : functions_(*fake_.env()->functions) {
    env_.functions = &functions_;
    functions_.GetIntArrayElements = [](JNIEnv*, jintArray array, jboolean* isCopy) {
      const Nanoseconds turn = now();
      current->turn = turn;
      while (now() < turn + heldFor) {
      }
      if (isCopy) *isCopy = JNI_FALSE;
      return test::FakeJni::elements<jint>(array);
    };
    functions_.ReleaseIntArrayElements = [](JNIEnv*, jintArray, jint*, jint) { current->left = now(); };
  }
  JNIEnv* env() { return &env_; }
  jintArray array() { return static_cast<jintArray>(fake_.array(std::vector<jint>(1))); }

 private:
  JNIEnv env_;
  test::FakeJni fake_;
  JNINativeInterface_ functions_;
};

// Calls the native until `stop`, back to back or every kPeriod, and keeps every call.
void caller(JNIEnv* env, jint handle, jintArray array, Nanoseconds held, bool paced, const std::atomic<bool>& stop,
            std::vector<Call>& calls, std::atomic<int32_t>& failures) {
  heldFor = held;
  calls.reserve(1 << 16);
  for (Nanoseconds next = now(); !stop;) {
    if (paced) {
      next += kPeriod;
      std::this_thread::sleep_for(std::chrono::nanoseconds(next - now()));
    }
    current = &calls.emplace_back(Call{now()});
    if (Java_tarvek_vistelo_TarvekVistelo_nativeGetUseThreshold(env, nullptr, handle, array) != 0) ++failures;
  }
}

double percentile(std::vector<Nanoseconds> values, double share) {
  if (values.empty()) return 0;
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(share * double(values.size() - 1));
  std::nth_element(values.begin(), at, values.end());
  return double(*at);
}

std::vector<Nanoseconds> waits(const std::vector<Call>& calls) {
  std::vector<Nanoseconds> waits;
  for (const Call& call : calls) {
    if (call.turn != INT64_MAX) waits.push_back(call.turn - call.called);
  }
  return waits;
}

// The machine's runnable threads now, from the kernel's load figures.
int32_t runnable() {
  std::ifstream load("/proc/loadavg");
  std::string minute, five, fifteen, running;
  load >> minute >> five >> fifteen >> running;
  return running.empty() ? 0 : std::stoi(running);
}

// The same hand-offs with nothing of ours: a turn passed round as many bare threads, each holding it kHeld and waking
// the next through a condition of its own. What the scheduler gives a hand-off between threads that sleep.
std::vector<Nanoseconds> bareHandOffs() {
  constexpr int32_t kThreads = kFeeders + 1;
  std::mutex lock;
  std::array<std::condition_variable, kThreads> woken;
  int32_t turn = 0;  // guarded by lock, as passedAt is
  Nanoseconds passedAt = 0;
  bool stop = false;
  std::array<std::vector<Nanoseconds>, kThreads> passes;
  std::vector<std::thread> threads;
  for (int32_t self = 0; self < kThreads; ++self) {
    threads.emplace_back([&, self] {
      for (;;) {
        std::unique_lock<std::mutex> guard(lock);
        woken[self].wait(guard, [&] { return turn == self || stop; });
        if (stop) return;
        const Nanoseconds passed = passedAt;
        guard.unlock();
        const Nanoseconds got = now();
        if (passed) passes[self].push_back(got - passed);
        while (now() < got + kHeld) {
        }
        guard.lock();
        turn = (self + 1) % kThreads;
        passedAt = now();
        guard.unlock();
        woken[(self + 1) % kThreads].notify_one();
      }
    });
  }
  std::this_thread::sleep_for(kDuration);
  {
    const std::lock_guard<std::mutex> guard(lock);
    stop = true;
  }
  for (std::condition_variable& condition : woken) condition.notify_all();
  for (std::thread& thread : threads) thread.join();
  std::vector<Nanoseconds> all;
  for (const std::vector<Nanoseconds>& some : passes) all.insert(all.end(), some.begin(), some.end());
  return all;
}

void turns(benchmark::State& state) {
  const bool loaded = state.range(0) != 0;
  for (auto _ : state) {
    TurnJni jni;
    JNIEnv* env = jni.env();
    const jint busy = Java_tarvek_vistelo_TarvekVistelo_createNativeObject(env, nullptr);
    const jint lone = Java_tarvek_vistelo_TarvekVistelo_createNativeObject(env, nullptr);
    std::vector<jintArray> arrays;
    for (int32_t caller = 0; caller < kFeeders + 2; ++caller) arrays.push_back(jni.array());

    std::atomic<bool> stop = false, loadStop = false;
    std::atomic<int32_t> failures = 0;
    std::vector<std::thread> load;
    for (int64_t processor = 0; loaded && processor < sysconf(_SC_NPROCESSORS_ONLN); ++processor) {
      load.emplace_back([&] {
        while (!loadStop) {
        }
      });
    }
    std::vector<std::vector<Call>> feeders(kFeeders);
    std::vector<Call> reader, lonely;
    std::vector<std::thread> callers;
    for (int32_t feeder = 0; feeder < kFeeders; ++feeder) {
      callers.emplace_back(caller, env, busy, arrays[feeder], kHeld, false, std::cref(stop), std::ref(feeders[feeder]),
                           std::ref(failures));
    }
    callers.emplace_back(caller, env, busy, arrays[kFeeders], 0, true, std::cref(stop), std::ref(reader),
                         std::ref(failures));
    callers.emplace_back(caller, env, lone, arrays[kFeeders + 1], 0, true, std::cref(stop), std::ref(lonely),
                         std::ref(failures));
    int64_t runnableSum = 0, samples = 0;
    for (const auto end = Clock::now() + kDuration; Clock::now() < end; ++samples) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      runnableSum += runnable();
    }
    stop = true;
    for (std::thread& thread : callers) thread.join();
    const std::vector<Nanoseconds> barePasses = bareHandOffs();  // under the same load
    loadStop = true;
    for (std::thread& thread : load) thread.join();
    Java_tarvek_vistelo_TarvekVistelo_deleteNativeObject(env, nullptr, busy);
    Java_tarvek_vistelo_TarvekVistelo_deleteNativeObject(env, nullptr, lone);

    // A reader's call is overtaken by a feeder's call that began kLater or more after it and had its turn first.
    std::vector<Call> fed;
    for (const std::vector<Call>& calls : feeders) fed.insert(fed.end(), calls.begin(), calls.end());
    int32_t overtaken = 0, mostOvertaking = 0;
    for (const Call& read : reader) {
      int32_t overtaking = 0;
      for (const Call& feed : fed) overtaking += feed.called >= read.called + kLater && feed.turn < read.turn;
      overtaken += overtaking > 0;
      mostOvertaking = std::max(mostOvertaking, overtaking);
    }
    // While a reader waits, the feeders' natives ahead of it hold the turn; the rest of its wait is the hand-offs.
    std::vector<Nanoseconds> heldAhead, handOffs;
    for (const Call& read : reader) {
      if (read.turn == INT64_MAX) continue;
      Nanoseconds held = 0;
      for (const Call& feed : fed) {
        if (feed.turn < read.turn && feed.left > read.called)
          held += std::min(feed.left, read.turn) - std::max(feed.turn, read.called);
      }
      heldAhead.push_back(held);
      handOffs.push_back(read.turn - read.called - held);
    }
    // One hand-off: from a native's end to the turn of the call that waited for it.
    std::vector<Call> line = fed;
    line.insert(line.end(), reader.begin(), reader.end());
    std::erase_if(line, [](const Call& call) { return call.left == INT64_MAX; });
    std::sort(line.begin(), line.end(), [](const Call& a, const Call& b) { return a.turn < b.turn; });
    std::vector<Nanoseconds> passes;
    for (size_t next = 1; next < line.size(); ++next) {
      if (line[next].called < line[next - 1].left) passes.push_back(line[next].turn - line[next - 1].left);
    }
    const std::vector<Nanoseconds> readerWaits = waits(reader), loneWaits = waits(lonely);
    state.counters["lone_p99_us"] = percentile(loneWaits, 0.99) / 1e3;
    state.counters["lone_max_us"] = percentile(loneWaits, 1) / 1e3;
    state.counters["overtaken_pct"] = 100.0 * overtaken / double(std::max<size_t>(reader.size(), 1));
    state.counters["most_overtaking"] = mostOvertaking;
    state.counters["reader_p99_ms"] = percentile(readerWaits, 0.99) / 1e6;
    state.counters["ahead_ms"] = kAhead / 1e6;
    state.counters["held_ahead_p99_ms"] = percentile(heldAhead, 0.99) / 1e6;
    state.counters["hand_offs_p99_ms"] = percentile(handOffs, 0.99) / 1e6;
    state.counters["hand_off_p50_us"] = percentile(passes, 0.5) / 1e3;
    state.counters["hand_off_p99_us"] = percentile(passes, 0.99) / 1e3;
    state.counters["hand_off_p999_us"] = percentile(passes, 0.999) / 1e3;
    state.counters["bare_hand_off_p50_us"] = percentile(barePasses, 0.5) / 1e3;
    state.counters["bare_hand_off_p99_us"] = percentile(barePasses, 0.99) / 1e3;
    state.counters["bare_hand_off_p999_us"] = percentile(barePasses, 0.999) / 1e3;
    state.counters["reads"] = double(reader.size());
    state.counters["failures"] = failures.load();
    state.counters["runnable"] = double(runnableSum) / double(std::max<int64_t>(samples, 1));
  }
}
BENCHMARK(turns)->ArgName("loaded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace tvk::bench
