#include "update/fetch_ahead.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <condition_variable>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_platform.h"
#include "support/random_bytes.h"
#include "support/temp_folder.h"

namespace {

using testing_support::TempFolder;

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string bodyOf(int i, std::size_t size = 10000) {
  std::string body(size, '\0');
  for (std::size_t k = 0; k < size; ++k) body[k] = static_cast<char>('a' + (k * 7 + static_cast<std::size_t>(i)) % 26);
  return body;
}

// The transfer events as the waiting thread saw them.
struct Recorder : platform::TransferEvents {
  void workBegin(platform::WorkMode, std::int64_t expected) override { seen.push_back("begin " + std::to_string(expected)); }
  void work(platform::WorkMode, std::int64_t count) override { counts.push_back(count); }
  void workEnd(platform::WorkMode) override { seen.push_back("end"); }
  std::vector<std::string> seen;
  std::vector<std::int64_t> counts;
};

struct Site {
  TempFolder folder;
  fakes::Http http;
  std::vector<update::FetchJob> jobs;
  update::RetryPolicy quick{3, std::chrono::milliseconds(1)};

  explicit Site(int files, std::size_t size = 10000) {
    http.blockSize = 1000;
    for (int i = 0; i < files; ++i) {
      const std::string url = "http://site.test/Lista/Update/f" + std::to_string(i) + ".rar";
      http.serve(url, bodyOf(i, size));
      jobs.push_back({url, folder.path() / "sub" / ("f" + std::to_string(i) + ".rar")});
    }
  }
  std::string file(int i) { return readFile(jobs[static_cast<std::size_t>(i)].file); }
  std::string url(int i) { return jobs[static_cast<std::size_t>(i)].url; }
};

TEST(FetchAhead, EveryFileArrivesWholeInItsDownloadFileWithItsEventsAtItsTurn) {
  Site site(5);
  update::FetchAhead fetch(site.http, site.jobs, 3, site.quick);
  for (int i = 0; i < 5; ++i) {
    Recorder events;
    fetch.await(static_cast<std::size_t>(i), events);
    EXPECT_EQ(site.file(i), bodyOf(i)) << i;
    // However early the file arrived, its turn shows it from the start to the end.
    ASSERT_FALSE(events.seen.empty());
    EXPECT_EQ(events.seen.front(), "begin 10000");
    EXPECT_EQ(events.seen.back(), "end");
    ASSERT_FALSE(events.counts.empty());
    EXPECT_EQ(events.counts.back(), 10000);
    EXPECT_TRUE(std::is_sorted(events.counts.begin(), events.counts.end()));
  }
}

TEST(FetchAhead, NeverMoreTransfersThanAskedNorFilesBeyondTheWindow) {
  struct Case {
    std::size_t parallel;
    int files;
  };
  for (const Case c : {Case{1, 4}, Case{2, 8}, Case{6, 20}}) {
    Site site(c.files);
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // The first file is held until the test lets it go: meanwhile the others
    // may fill the window, and no more.
    site.http.beforeAnswer = [&](const std::string& url, std::stop_token) {
      if (url == site.url(0)) {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    };
    update::FetchAhead fetch(site.http, site.jobs, c.parallel, site.quick);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const auto started = site.http.gotten().size();
    EXPECT_LE(started, std::min<std::size_t>(c.parallel + 1, static_cast<std::size_t>(c.files))) << c.parallel;
    {
      std::lock_guard lock(m);
      release = true;
    }
    cv.notify_all();
    for (int i = 0; i < c.files; ++i) {
      Recorder events;
      fetch.await(static_cast<std::size_t>(i), events);
    }
    EXPECT_LE(site.http.mostInFlight.load(), static_cast<int>(c.parallel)) << c.parallel;
    EXPECT_EQ(site.http.gotten().size(), static_cast<std::size_t>(c.files));
  }
}

TEST(FetchAhead, PassingFailuresAreTriedAgainAndOthersStopAtOnce) {
  struct Case {
    const char* what;
    int passingFailures;
    bool hardError;
    bool arrives;
    std::size_t gets;
  };
  for (const Case c : {Case{"refused twice", 2, false, true, 3}, Case{"refused three times", 3, false, true, 4},
                       Case{"refused four times", 4, false, false, 4}, Case{"not found", 0, true, false, 1}}) {
    Site site(1);
    site.http.resources[site.url(0)].passingFailures = c.passingFailures;
    if (c.hardError) site.http.fail(site.url(0), "HTTP error 404 from " + site.url(0));
    update::FetchAhead fetch(site.http, site.jobs, 2, site.quick);
    Recorder events;
    if (c.arrives) {
      EXPECT_NO_THROW(fetch.await(0, events)) << c.what;
      EXPECT_EQ(site.file(0), bodyOf(0)) << c.what;
    } else {
      EXPECT_THROW(fetch.await(0, events), platform::HttpError) << c.what;
    }
    EXPECT_EQ(site.http.gotten().size(), c.gets) << c.what;
  }
}

TEST(FetchAhead, ACutTransferGoesOnFromTheBytesAlreadyThere) {
  for (const bool honoursRanges : {true, false}) {
    Site site(1);
    auto& resource = site.http.resources[site.url(0)];
    resource.cutAfter = 4000;
    resource.honoursRanges = honoursRanges;
    update::FetchAhead fetch(site.http, site.jobs, 1, site.quick);
    Recorder events;
    fetch.await(0, events);
    // A 206 continues the file, a 200 starts it over: either way it is whole.
    EXPECT_EQ(site.file(0), bodyOf(0)) << honoursRanges;
    const auto froms = site.http.askedFrom();
    ASSERT_EQ(froms.size(), 2u);
    EXPECT_EQ(froms[0].second, 0);
    EXPECT_EQ(froms[1].second, 4000);
    // The bar shows the whole file throughout.
    EXPECT_EQ(events.seen.front(), "begin 10000");
    EXPECT_EQ(events.counts.back(), 10000);
  }
}

// The same download file twice in the queue: the second transfer waits until
// the chain is done with the first, which takes the file away.
TEST(FetchAhead, AFileQueuedTwiceIsFetchedAgainOnlyAfterTheFirstTurn) {
  Site site(2);
  site.jobs[1].file = site.jobs[0].file.parent_path() / "F0.RAR";
  update::FetchAhead fetch(site.http, site.jobs, 4, site.quick);
  Recorder first;
  fetch.await(0, first);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(site.http.gotten().size(), 1u) << "the second waits for its turn";
  EXPECT_EQ(site.file(0), bodyOf(0));
  std::filesystem::remove(site.jobs[0].file);
  Recorder second;
  fetch.await(1, second);
  EXPECT_EQ(site.file(1), bodyOf(1));
}

// A transfer that hangs until it is stopped (at most 20 s).
void hangUntilStopped(const std::string&, std::stop_token stop) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait_for(lock, stop, std::chrono::seconds(20), [] { return false; });
}

TEST(FetchAhead, StoppingBreaksOffEveryTransferPromptly) {
  Site site(10);
  // Every transfer hangs until it is stopped.
  site.http.beforeAnswer = hangUntilStopped;
  std::stop_source closing;
  auto fetch = std::make_unique<update::FetchAhead>(site.http, site.jobs, 4, site.quick, closing.get_token());
  for (int waited = 0; site.http.inFlight.load() < 4 && waited < 500; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(site.http.inFlight.load(), 4);
  const auto before = std::chrono::steady_clock::now();
  closing.request_stop();
  Recorder events;
  EXPECT_THROW(fetch->await(0, events), platform::HttpError);
  fetch.reset();  // joins every thread
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_EQ(site.http.inFlight.load(), 0);
  EXPECT_EQ(site.http.gotten().size(), 4u);  // nothing started after the stop
}

// On threads kept from before: as many transfers at once as asked, a stop
// ends them, and ending waits for every one of them before the threads go
// on to the next update's transfers.
TEST(FetchAhead, OnKeptThreadsTransfersRunAtOnceAndEndingWaitsForThem) {
  update::TransferThreads kept;
  kept.prestart(4);
  {
    Site site(10);
    site.http.beforeAnswer = hangUntilStopped;
    std::stop_source closing;
    auto fetch = std::make_unique<update::FetchAhead>(site.http, site.jobs, 4, site.quick, closing.get_token(),
                                                      std::numeric_limits<std::uint64_t>::max(), &kept);
    for (int waited = 0; site.http.inFlight.load() < 4 && waited < 500; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(site.http.inFlight.load(), 4);
    closing.request_stop();
    fetch.reset();  // waits for every transfer on the kept threads
    EXPECT_EQ(site.http.inFlight.load(), 0);
  }
  Site site(8);
  update::FetchAhead fetch(site.http, site.jobs, 4, site.quick, {}, std::numeric_limits<std::uint64_t>::max(), &kept);
  for (int i = 0; i < 8; ++i) {
    Recorder events;
    fetch.await(static_cast<std::size_t>(i), events);
    EXPECT_EQ(site.file(i), bodyOf(i)) << i;
  }
}

TEST(FetchAhead, TheWaitingThreadsOwnStopEndsItsWait) {
  Site site(1);
  site.http.beforeAnswer = hangUntilStopped;
  update::FetchAhead fetch(site.http, site.jobs, 1, site.quick);
  std::stop_source worker;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    worker.request_stop();
  });
  Recorder events;
  EXPECT_THROW(fetch.await(0, events, worker.get_token()), platform::HttpError);
  stopper.join();
}

}  // namespace

namespace {

std::string zlibStream(const std::string& plain) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
           static_cast<uLong>(plain.size()));
  out.resize(size);
  return out;
}

std::uint32_t crcOf(const std::string& s) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Jobs whose downloads are inflated ahead into the client files `targets`,
// each holding "old" before; an empty body is a good stream of the job's content.
struct InflatingSite {
  TempFolder folder;
  fakes::Http http;
  std::vector<update::FetchJob> jobs;
  std::vector<std::string> contents;

  // `cap`: the most each download may hold; small enough, and a body is held in memory.
  InflatingSite(const std::vector<std::string>& bodies, const std::vector<std::string>& targets,
                std::uint64_t cap = std::numeric_limits<std::uint64_t>::max()) {
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      contents.push_back("content of file " + std::to_string(i) + std::string(20000, static_cast<char>('a' + i)));
      const std::string url = "http://site.test/Lista/Update/f" + std::to_string(i) + ".rar";
      http.serve(url, bodies[i].empty() ? zlibStream(contents[i]) : bodies[i]);
      const auto target = folder.path() / targets[i];
      std::ofstream(target, std::ios::binary) << "old";
      update::InflateOptions options{.flushToDisk = false,
                                     .removeSourceBeforeReplace = true,
                                     .expectedSize = static_cast<std::int64_t>(contents[i].size()),
                                     .expectedCrc = crcOf(contents[i])};
      jobs.push_back(
          {url, folder.path() / ("f" + std::to_string(i) + ".rar"), true, update::InflateAhead{target, options}, cap});
    }
  }
  // File `i` becomes random bytes, whose stream is as long as they are.
  void makeIncompressible(std::size_t i, std::size_t size) {
    contents[i] = testing_support::randomBytes(size, 11);
    http.serve(jobs[i].url, zlibStream(contents[i]));
    jobs[i].inflate->options.expectedSize = static_cast<std::int64_t>(size);
    jobs[i].inflate->options.expectedCrc = crcOf(contents[i]);
  }
  std::filesystem::path target(std::size_t i) const { return jobs[i].inflate->target; }
  std::filesystem::path partial(std::size_t i) const { return update::partialFilePath(target(i)); }
};

}  // namespace

// A download is inflated and checked as soon as it is complete; its turn finds
// the partial file ready, the client file and the download still untouched.
TEST(FetchAhead, ADownloadIsInflatedAheadAndOnlyPutInPlaceAtItsTurn) {
  InflatingSite site({"", "not a zlib stream", ""}, {"client0", "client1", "client2"});
  update::FetchAhead fetch(site.http, site.jobs, 3, {3, std::chrono::milliseconds(1)});
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Recorder events;
    fetch.await(i, events);
    const std::optional<update::InflateResult> inflated = fetch.takeInflated(i);
    ASSERT_TRUE(inflated.has_value());
    EXPECT_FALSE(fetch.takeInflated(i).has_value()) << "handed over once";
    EXPECT_EQ(readFile(site.target(i)), "old");
    EXPECT_TRUE(std::filesystem::exists(site.jobs[i].file)) << "the download stays until the file is in place";
    if (i == 1) {
      EXPECT_EQ(inflated->failure, update::InflateFailure::damagedData);
      EXPECT_FALSE(std::filesystem::exists(site.partial(i)));
      continue;
    }
    ASSERT_TRUE(inflated->ok()) << inflated->error;
    EXPECT_TRUE(std::filesystem::exists(site.partial(i)));
    // Still open, the partial file is put in place through its handle.
    ASSERT_TRUE(inflated->openPartial && inflated->openPartial->isOpen());
    ASSERT_TRUE(
        update::putInflatedInPlace(site.jobs[i].file, site.target(i), true, inflated->openPartial.get()).ok());
    EXPECT_EQ(readFile(site.target(i)), site.contents[i]);
    EXPECT_FALSE(std::filesystem::exists(site.partial(i)));
    EXPECT_FALSE(std::filesystem::exists(site.jobs[i].file));
  }
}

// A small body is held in memory and inflated from there: no download file is
// made unless the body is to stay for a later run, and then it holds what
// arrived, as a download file would have. An earlier run's download is gone
// on from in its file.
TEST(FetchAhead, ASmallBodyIsInflatedFromMemoryAndWrittenOutOnlyToStay) {
  struct Case {
    const char* what;
    std::string body;     // empty: the file's stream
    std::string earlier;  // the download file's bytes before, from an earlier run
    bool found = true;    // false: the site answers 404
    bool inPlace = true;
    bool held = true;
    std::string kept;     // the download file after the turn, when one stays
  } cases[] = {
      {"whole", "", "", true, true, true, ""},
      {"damaged", "not a zlib stream", "", true, false, false, "not a zlib stream"},
      {"missing on the site", "", "", false, false, false, ""},
      {"an earlier run's download", "", "the first 3000 bytes", true, true, false, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    InflatingSite site({k.body}, {"client0"}, 64 * 1024);
    const auto& job = site.jobs[0];
    if (k.body.empty()) site.makeIncompressible(0, 20000);
    const std::string earlier = k.earlier.empty() ? "" : site.http.resources[job.url].body.substr(0, 3000);
    if (!k.found) site.http.resources[job.url] = {{}, std::string("404 Not Found"), true, 404};
    if (!earlier.empty()) std::ofstream(job.file, std::ios::binary) << earlier;
    update::FetchAhead fetch(site.http, site.jobs, 1, {0, std::chrono::milliseconds(1)});
    Recorder events;
    if (!k.found) {
      EXPECT_THROW(fetch.await(0, events), platform::HttpError);
    } else {
      fetch.await(0, events);
      EXPECT_EQ(fetch.heldInMemory(0), k.held);
      const std::optional<update::InflateResult> inflated = fetch.takeInflated(0);
      ASSERT_TRUE(inflated.has_value());
      EXPECT_EQ(inflated->ok(), k.inPlace) << inflated->error;
      if (inflated->ok()) {
        ASSERT_TRUE(
            update::putInflatedInPlace(job.file, site.target(0), !fetch.heldInMemory(0), inflated->openPartial.get())
                .ok());
      }
    }
    fetch.end();
    EXPECT_EQ(readFile(site.target(0)), k.inPlace ? site.contents[0] : "old");
    EXPECT_FALSE(std::filesystem::exists(site.partial(0)));
    const bool downloadStays = !k.inPlace;
    ASSERT_EQ(std::filesystem::exists(job.file), downloadStays) << "the download stays only for a later run";
    if (downloadStays) {
      EXPECT_EQ(readFile(job.file), k.kept);
    }
    const auto froms = site.http.askedFrom();
    ASSERT_EQ(froms.size(), 1u);
    EXPECT_EQ(froms[0].second, static_cast<std::int64_t>(earlier.size())) << "only the rest is asked for";
  }
}

// A held body that breaks off is gone on from what arrived, and if it never
// comes whole, what arrived stays in the download file for a later run.
TEST(FetchAhead, AHeldBodyCutShortGoesOnAndKeepsWhatArrivedForALaterRun) {
  for (const int cuts : {1, 9}) {
    SCOPED_TRACE(cuts);
    InflatingSite site({""}, {"client0"}, 64 * 1024);
    site.makeIncompressible(0, 20000);
    const auto& job = site.jobs[0];
    auto& resource = site.http.resources[job.url];
    const std::string stream = resource.body;
    site.http.blockSize = 100;
    resource.cutAfter = 300;
    site.http.beforeAnswer = [&, left = cuts](const std::string&, std::stop_token) mutable {
      // Each try breaks off after 300 more bytes, as long as cuts are left.
      std::lock_guard lock(site.http.mutex);
      if (--left > 0) site.http.resources[job.url].cutAfter = 300;
    };
    update::FetchAhead fetch(site.http, site.jobs, 1, {2, std::chrono::milliseconds(1)});
    Recorder events;
    if (cuts == 1) {
      fetch.await(0, events);
      ASSERT_TRUE(fetch.takeInflated(0)->ok());
      EXPECT_TRUE(fetch.heldInMemory(0));
      EXPECT_FALSE(std::filesystem::exists(job.file));
      const auto froms = site.http.askedFrom();
      ASSERT_EQ(froms.size(), 2u);
      EXPECT_EQ(froms[1].second, 300) << "the second try asks for the rest";
    } else {
      EXPECT_THROW(fetch.await(0, events), platform::HttpError);
      EXPECT_EQ(readFile(job.file), stream.substr(0, 900)) << "three tries of 300 bytes each";
    }
  }
}

// Ended before their turns, files inflated ahead leave no partial file; their
// downloads stay as any download does.
TEST(FetchAhead, EndingLeavesNoFileInflatedAheadOfATurnThatNeverCame) {
  InflatingSite site({"", "", "", ""}, {"client0", "client1", "client2", "client3"});
  update::FetchAhead fetch(site.http, site.jobs, 4, {3, std::chrono::milliseconds(1)});
  for (std::size_t i = 0; i < 4; ++i) {
    Recorder events;
    fetch.await(i, events);
  }
  ASSERT_TRUE(fetch.takeInflated(0).has_value());
  ASSERT_TRUE(update::putInflatedInPlace(site.jobs[0].file, site.target(0), true).ok());
  fetch.end();
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_FALSE(std::filesystem::exists(site.partial(i))) << i;
    EXPECT_EQ(readFile(site.target(i)), "old") << i;
    EXPECT_TRUE(std::filesystem::exists(site.jobs[i].file)) << i;
  }
  EXPECT_EQ(readFile(site.target(0)), site.contents[0]);
}

// Two downloads inflated into one client file: the second is not even
// fetched before the first one's turn, so the first's partial file is its own.
TEST(FetchAhead, TwoJobsForOneClientFileTakeTurns) {
  InflatingSite site({"", ""}, {"Client", "CLIENT"});
  update::FetchAhead fetch(site.http, site.jobs, 4, {3, std::chrono::milliseconds(1)});
  Recorder first;
  fetch.await(0, first);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(site.http.gotten().size(), 1u) << "the second waits for the first's turn";
  ASSERT_TRUE(fetch.takeInflated(0).value().ok());
  EXPECT_EQ(readFile(site.partial(0)), site.contents[0]);
  ASSERT_TRUE(update::putInflatedInPlace(site.jobs[0].file, site.target(0), true).ok());
  Recorder second;
  fetch.await(1, second);
  ASSERT_TRUE(fetch.takeInflated(1).value().ok());
  ASSERT_TRUE(update::putInflatedInPlace(site.jobs[1].file, site.target(1), true).ok());
  EXPECT_EQ(readFile(site.target(1)), site.contents[1]);
}

namespace {

// Waits until `done` holds or `timeout` passes; returns `done()`.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

}  // namespace

// A body that goes beyond its job's cap (a site sending without end) is
// refused there and its download file deleted, also when it went on from an
// earlier run's bytes; an earlier run's file already beyond the cap is no
// beginning to go on from.
TEST(FetchAhead, ABodyBeyondItsCapIsRefusedAndNothingOfItKept) {
  constexpr std::uint64_t kCap = 12000;  // the body is 10000 bytes
  struct Case {
    const char* what;
    std::string earlier;   // the download file's bytes before, from an earlier run
    std::size_t trailing;  // bytes the site sends after the body
    bool arrives;
    std::int64_t askedFrom;
  } cases[] = {
      {"sent without end", "", 50u << 20, false, 0},
      {"a resumed download sent without end", bodyOf(0).substr(0, 4000), 50u << 20, false, 4000},
      {"a byte beyond the cap", "", 2001, false, 0},
      {"exactly the cap", "", 2000, true, 0},
      {"an earlier run's file beyond the cap", std::string(20000, 'z'), 0, true, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Site site(1);
    site.http.resources[site.url(0)].trailing = k.trailing;
    site.jobs[0].resume = true;
    site.jobs[0].cap = kCap;
    if (!k.earlier.empty()) {
      std::filesystem::create_directories(site.jobs[0].file.parent_path());
      std::ofstream(site.jobs[0].file, std::ios::binary) << k.earlier;
    }
    update::FetchAhead fetch(site.http, site.jobs, 1, site.quick);
    Recorder events;
    if (k.arrives) {
      ASSERT_NO_THROW(fetch.await(0, events));
      EXPECT_EQ(site.file(0), bodyOf(0) + std::string(k.trailing, '\0'));
    } else {
      EXPECT_THROW(fetch.await(0, events), update::DownloadTooLong);
      EXPECT_FALSE(std::filesystem::exists(site.jobs[0].file)) << "nothing is kept for a resume";
    }
    const auto froms = site.http.askedFrom();
    ASSERT_EQ(froms.size(), 1u) << "a body too long is not asked for again";
    EXPECT_EQ(froms[0].second, k.askedFrom);
  }
}

// The jobs beyond the turn hold their room on the disk from their start until
// their turn has passed: together never more than the room given. The job
// whose turn it is runs whatever the room.
TEST(FetchAhead, JobsAheadTakeNoMoreRoomThanGiven) {
  struct Case {
    std::uint64_t roomAhead;
    std::size_t started;  // while the first turn's transfer is held
  } cases[] = {{0, 1}, {199, 2}, {200, 3}, {std::numeric_limits<std::uint64_t>::max(), 7}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.roomAhead);
    Site site(8);
    for (auto& job : site.jobs) job.room = 100;
    // The first transfer answers once the others that may start have, and a
    // moment after for any that should not.
    site.http.beforeAnswer = [&](const std::string& url, std::stop_token) {
      if (url != site.url(0)) return;
      waitFor([&] { return site.http.gotten().size() >= k.started; }, std::chrono::seconds(10));
      waitFor([&] { return site.http.gotten().size() > k.started; }, std::chrono::milliseconds(100));
    };
    update::FetchAhead fetch(site.http, site.jobs, 6, site.quick, {}, k.roomAhead);
    Recorder first;
    fetch.await(0, first);
    EXPECT_EQ(site.http.gotten().size(), k.started);
    for (std::size_t i = 1; i < site.jobs.size(); ++i) {
      Recorder events;
      fetch.await(i, events);
      EXPECT_EQ(site.file(static_cast<int>(i)), bodyOf(static_cast<int>(i)));
    }
  }
}
