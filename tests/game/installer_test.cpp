/*
 * Runs Installer inside the test process on real ISO images built from small folder trees. A
 * typical test has the fixture build an image, starts the install, polls the state until the
 * worker is finished, then checks the status text, the state and the files in the target folder.
 * Trouble seen before copying comes back as the start's error and leaves the state Idle, while
 * trouble during the copy ends in Failed with a status text. Files are copied in parallel, so
 * tests either accept several outcomes or use OpenHold to fix the order. The last tests go on to
 * finish_install, which records the image in the settings.
 */
#include "game/installer.h"

#include "iso_fixtures.h"
#include "platform/files.h"
#include "platform/text.h"
#include "settings/settings_store.h"
#include "support/test_support.h"
#include "ui/status_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <pthread.h>
#include <thread>
#ifndef _WIN32
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>
#include <vector>
#endif

namespace {

constexpr std::uint64_t mib = 1024 * 1024;

// How the system words the faults these tests make: errno texts here, Windows' error numbers there.
#ifdef _WIN32
const std::string read_only = system_error_reason(5);          // ERROR_ACCESS_DENIED, as Wine says it
const std::string folder_in_the_way = system_error_reason(5);  // ERROR_ACCESS_DENIED
const std::string file_in_the_way = system_error_reason(183);  // ERROR_ALREADY_EXISTS
#else
const std::string read_only = "error 30: Read-only file system";
// Serves two cases below: renaming a finished file onto a folder, and opening a part file whose
// name a folder already has.
const std::string folder_in_the_way = "error 21: Is a directory";
// The same obstacle is worded differently by each system: here the path has a file where a folder
// is needed, on Windows the name exists already.
const std::string file_in_the_way = "error 20: Not a directory";
#endif

// True once the state is anything but Running, so Failed counts as finished too and callers still
// have to check the outcome.
bool wait_until_finished(const Installer& installer) {
  return wait_until([&] { return installer.state() != InstallState::Running; }, std::chrono::minutes(2),
                    std::chrono::milliseconds(2));
}

#ifndef _WIN32
// Holds each open of a file in `folder` whose path ends in `suffix` until release() (a permission watch on
// the folder's opens), so a test can act while that file's copy surely waits; other opens go on at once.
class OpenHold {
 public:
  // The folder must exist already, and the object must be built before the install starts, or the
  // open it waits for could pass unseen. When the watch is refused, watch_ stays -1, no thread
  // starts and active() tells the test to skip.
  OpenHold(const fs::path& folder, std::string suffix) : suffix_(std::move(suffix)) {
    // Permission events need a group of at least the content class. FAN_NONBLOCK keeps a read with
    // nothing queued from blocking the responder, which has to keep looking at stop_.
    watch_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY);
    // FAN_EVENT_ON_CHILD covers files directly in the folder, not those in its subfolders.
    if (watch_ >= 0 && fanotify_mark(watch_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, folder.c_str()) != 0) {
      ::close(watch_);
      watch_ = -1;
    }
    // Started in the constructor's body, when the mutex, the flags and the list declared after
    // responder_ have been built as well.
    if (watch_ >= 0) responder_ = std::thread([this] { answer(); });
  }
  // The order matters. Releasing first frees any opener that is still waiting, the thread must be
  // joined before its descriptor is closed, and the 20 ms poll timeout bounds how long it takes to
  // notice stop_.
  ~OpenHold() {
    release();
    stop_.store(true);
    if (responder_.joinable()) responder_.join();
    if (watch_ >= 0) ::close(watch_);
  }
  bool active() const { return watch_ >= 0; }
  // Turns true at the first held open and stays true after release().
  bool holding() const { return holding_.load(); }
  // Takes the same lock as the check in answer(), so an open is either in held_ already and let go
  // here, or sees released_ and passes at once. A second call, such as the destructor's, finds the
  // list empty.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    for (int fd : held_) allow(fd);
    held_.clear();
  }

 private:
  // The opening thread sleeps in the kernel until this response is written. Each event also brings
  // a descriptor of its own, which must be closed or it leaks. The negation before the cast uses
  // write's result, which a cast to void alone does not do for GCC's unused-result warning.
  void allow(int fd) {
    const fanotify_response response{fd, FAN_ALLOW};
    (void)!::write(watch_, &response, sizeof response);
    ::close(fd);
  }
  // Runs on responder_ and must answer each permission event sooner or later, since an unanswered
  // one leaves its opener blocked.
  void answer() {
    while (!stop_.load()) {
      pollfd ready{watch_, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      // The kernel's records are read in place through a cast pointer, so the buffer needs their
      // alignment.
      alignas(fanotify_event_metadata) char buffer[4096];
      ssize_t n = ::read(watch_, buffer, sizeof buffer);
      // One read can bring several events. FAN_EVENT_NEXT takes each record's length off n, and a
      // failed read leaves n negative, which skips the loop.
      for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer); n > 0 && FAN_EVENT_OK(event, n);
           event = FAN_EVENT_NEXT(event, n)) {
        // A queue overflow record carries no descriptor, so there is nothing to answer.
        if (event->fd < 0) continue;
        char path[4096];
        // The event has a descriptor but no name, so the path comes from its link in /proc.
        // readlink adds no terminating zero, hence the string built from the length.
        const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(event->fd)).c_str(), path, sizeof path);
        const std::string name = length > 0 ? std::string(path, std::size_t(length)) : "";
        std::lock_guard lock(mutex_);
        if (!released_ && name.ends_with(suffix_)) {
          held_.push_back(event->fd);
          // Set after the descriptor is in the list, so a test that sees holding() and then calls
          // release() does free this open.
          holding_.store(true);
        } else {
          allow(event->fd);
        }
      }
    }
  }

  std::string suffix_;
  // -1 means that there is no watch.
  int watch_ = -1;
  std::thread responder_;
  std::atomic<bool> stop_{false}, holding_{false};
  // Guards released_ and held_, which the test's thread and the responder both use. stop_ and
  // holding_ are atomic and are read without it.
  std::mutex mutex_;
  bool released_ = false;
  // Descriptors owned here until allow() answers and closes them.
  std::vector<int> held_;
};
#endif

// Every file under `folder` whose name ends in ".part".
std::string part_files(const fs::path& folder) {
  // Returns the paths and not a yes or no, so a failed comparison with "" prints what was left
  // behind. Folders with that ending count too, and a missing folder gives "".
  std::string found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".part") found += it->path().string() + "\n";
  return found;
}

class InstallerTest : public ::testing::Test {
 protected:
  // The paths all lie in the test's own temporary folder, and the game folder is not created, so a
  // test can check that a refused start left it absent.
  InstallerTest() {
    paths_.root = temp_.path();
    paths_.game_dir = temp_ / "game";
    paths_.settings_path = temp_ / "settings.ini";
  }

  // An image in the games folder made from a tree that `fill` writes.
  fs::path disc(const std::string& name, const std::function<void(const fs::path&)>& fill) {
    const fs::path tree = temp_ / "trees" / name;
    fs::create_directories(tree);
    fill(tree);
    const fs::path image = temp_ / "games" / name;
    fs::create_directories(image.parent_path());
    make_iso(tree, image);
    return image;
  }
  // The supported disc with a large file at the end of the listing, for catching the copy mid-way.
  fs::path large_disc(std::uint64_t large_bytes = 160 * mib) {
    // The boot file's 4096 bytes are a size that tests check after a cancel. The large file is
    // sparse, so the source tree takes little room however many bytes the copy has to go through.
    return disc("large.iso", [&](const fs::path& tree) {
      write_text_file(tree / "SYSTEM.CNF", system_cnf_booting("SLES_509.18"));
      write_text_file(tree / "SLES_509.18", random_bytes(4096));
      write_sparse_file(tree / "ZZ_LARGE.BIN", large_bytes);
    });
  }
  // Starts and waits; the installer's final status text, or the start's error.
  std::string install(Installer& installer, const fs::path& image, const fs::path& target) {
    // Merges both ways of failing into one string, so a test can compare a refused start and a
    // stopped copy alike. Use it where the caller need not act while the copy runs.
    std::string error;
    if (!installer.start_disc_install(image, target, error)) return error;
    EXPECT_TRUE(wait_until_finished(installer));
    return installer.status_text();
  }

  TempFolder temp_;
  GamePaths paths_;
};

TEST_F(InstallerTest, installs_every_file_as_bsdtar_extracts_it) {
  // Two programs write the image from the same tree, so the reader is not tested against the
  // habits of one alone.
  for (IsoWriter writer : {IsoWriter::Xorriso, IsoWriter::Genisoimage}) {
    const std::string name = writer == IsoWriter::Xorriso ? "xorriso" : "genisoimage";
    const fs::path tree = temp_ / "trees" / name;
    write_supported_disc(tree);
    const fs::path image = temp_ / "games" / (name + ".iso");
    fs::create_directories(image.parent_path());
    ASSERT_TRUE(make_iso(tree, image, false, writer));
    const fs::path target = temp_ / ("game-" + name);

    Installer installer(paths_);
    EXPECT_EQ(install(installer, image, target), "The game is installed.") << name;
    EXPECT_EQ(installer.state(), InstallState::Done);
    EXPECT_EQ(installer.done_bytes(), installer.total_bytes());
    // Equal counts would also hold for 0 of 0; this lower bound rules that out.
    EXPECT_GT(installer.total_bytes(), std::int64_t(9 * mib));
    EXPECT_DOUBLE_EQ(installer.progress_fraction(), 1.0);

    const fs::path peer = temp_ / ("bsdtar-" + name);
    fs::create_directories(peer);
    // bsdtar acts as an independent reader. diff -r then reports missing and extra entries on
    // either side as well as differing contents.
    ASSERT_EQ(run_shell("bsdtar -xf " + shell_quote(image.string()) + " -C " + shell_quote(peer.string())), 0);
    std::string differences;
    EXPECT_EQ(run_shell("diff -r " + shell_quote(peer.string()) + " " + shell_quote(target.string()) + " 2>&1",
                        &differences), 0) << name << ": " << differences;
    // Asked directly, because diff would stay silent if both readers had left out the empty file
    // or the empty folder.
    EXPECT_TRUE(exists_as_file(target / "DATA" / "EMPTY.DAT")) << name;
    EXPECT_TRUE(exists_as_folder(target / "DATA" / "NOTHING")) << name;
    EXPECT_EQ(part_files(target), "");
    std::string files;
    run_shell("find " + shell_quote(peer.string()) + " -type f | wc -l", &files);
    // The trip through a number drops the spaces or line feed around wc's output: "12\n" becomes
    // 12, and the text must then end in ", 12 of 12 files".
    const std::string count = std::to_string(std::stoi(files));
    EXPECT_TRUE(installer.progress_text().ends_with(", " + count + " of " + count + " files"))
        << installer.progress_text();
  }
}

TEST_F(InstallerTest, a_second_install_keeps_the_saves_and_replaces_disc_files) {
  const fs::path image = disc("good.iso", write_supported_disc);
  Installer installer(paths_);
  ASSERT_EQ(install(installer, image, paths_.game_dir), "The game is installed.");
  // This path is not on the disc, so an install that cleared the game folder first would lose it.
  const fs::path save = paths_.game_dir / "mc0" / "BESLES-50918" / "BESLES-50918";
  write_text_file(save, "my saved game");
  const std::string boot = read_text_file(temp_ / "trees" / "good.iso" / "SLES_509.18");
  write_text_file(paths_.game_dir / "SLES_509.18", "changed by hand");
  write_text_file(paths_.game_dir / "DATA" / "README", "much longer than the file on the disc, which must not keep a tail");
  // The same Installer starts again from Done, so a finished install does not block the next one.
  EXPECT_EQ(install(installer, image, paths_.game_dir), "The game is installed.");
  EXPECT_EQ(read_text_file(save), "my saved game");
  EXPECT_EQ(read_text_file(paths_.game_dir / "SLES_509.18"), boot);
  EXPECT_EQ(read_text_file(paths_.game_dir / "DATA" / "README"), "no extension\n");
}

TEST_F(InstallerTest, images_that_are_not_the_supported_disc_are_refused_before_anything_is_written) {
  // The inner lambda captures by copy because it outlives this call. The boot file is present in
  // each of these trees, so the text of SYSTEM.CNF alone decides the refusal.
  const auto with_cnf = [](const char* name, std::string text) {
    return [name, text](const fs::path& tree) {
      write_text_file(tree / name, text);
      write_text_file(tree / "SLES_509.18", "boot");
    };
  };
  struct Case {
    fs::path image;
    std::string error;
  };
  // 40000 bytes reach past sector 16, which spans bytes 32768 to 34815 and is where an ISO 9660
  // image has its first volume descriptor. The file is thus refused for its content, not for being
  // too short to look at.
  write_text_file(temp_ / "games" / "text.iso", std::string(40000, 'x'));
  // The last three cases cover how SYSTEM.CNF is read: no BOOT2 line and a line without its equals
  // sign both count as unknown, and the boot name is compared with its case, so sles_509.18 is
  // refused and shown as sles-50918.
  const Case cases[] = {
      {temp_ / "games" / "missing.iso", "This is not a disc image the launcher can read: the file cannot be opened."},
      {temp_ / "games" / "text.iso", "This is not a disc image the launcher can read: not an ISO 9660 disc image."},
      {disc("nocnf.iso", [](const fs::path& tree) { write_text_file(tree / "SLES_509.18", "boot"); }),
       "This disc image has no SYSTEM.CNF: it is not a PS2 game disc."},
      {disc("other.iso", with_cnf("SYSTEM.CNF", system_cnf_booting("SLUS_203.12"))),
       "This is a disc of another game or region: SLUS-20312. The port needs the PAL disc, SLES-50918."},
      {disc("noboot.iso", with_cnf("SYSTEM.CNF", "VER = 1.00\r\nVMODE = PAL\r\n")),
       "This is another disc (unknown). The port needs the PAL disc, SLES-50918."},
      {disc("noequals.iso", with_cnf("SYSTEM.CNF", "BOOT2 cdrom0:\\SLES_509.18;1\r\n")),
       "This is another disc (unknown). The port needs the PAL disc, SLES-50918."},
      {disc("lowercase.iso", with_cnf("SYSTEM.CNF", system_cnf_booting("sles_509.18"))),
       "This is a disc of another game or region: sles-50918. The port needs the PAL disc, SLES-50918."},
  };
  // One installer goes through all cases, which also shows that a refusal leaves it Idle and ready
  // for the next start.
  Installer installer(paths_);
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(installer.start_disc_install(c.image, paths_.game_dir, error)) << c.image;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(installer.state(), InstallState::Idle);
    EXPECT_EQ(installer.total_bytes(), 0);
    EXPECT_FALSE(fs::exists(paths_.game_dir)) << c.image;
  }
}

TEST_F(InstallerTest, a_system_cnf_stored_in_lower_case_is_found) {
  const fs::path image = disc("lower.iso", [](const fs::path& tree) {
    // The file's name is matched whatever its case, while the boot name inside it stays in upper
    // case, as the refusal of sles_509.18 above requires.
    write_text_file(tree / "system.cnf", system_cnf_booting("SLES_509.18"));
    write_text_file(tree / "SLES_509.18", "boot");
  });
  Installer installer(paths_);
  EXPECT_EQ(install(installer, image, paths_.game_dir), "The game is installed.");
  EXPECT_EQ(read_text_file(paths_.game_dir / "SLES_509.18"), "boot");
}

TEST_F(InstallerTest, cancel_during_a_large_file_keeps_earlier_files_and_leaves_no_part_file) {
  const fs::path image = large_disc();
  Installer installer(paths_);
  std::string error;
  const fs::path boot = paths_.game_dir / "SLES_509.18";
#ifdef _WIN32
  // Files are copied several at a time: cancel once the small boot file is in place and the large one
  // has begun.
  ASSERT_TRUE(installer.start_disc_install(image, paths_.game_dir, error)) << error;
  // More than 8192 bytes cannot come from the 4096-byte boot file and the short SYSTEM.CNF, so the
  // large file has begun. The state check ends the wait early if the install stops by itself.
  ASSERT_TRUE(wait_until(
      [&] { return installer.state() != InstallState::Running || (fs::exists(boot) && installer.done_bytes() > 8192); },
      std::chrono::minutes(1), std::chrono::milliseconds(0)));
  installer.cancel();
#else
  // Files are copied several at a time: the large one waits at its start until the boot file is in
  // place and the cancel is asked, however fast the disk.
  fs::create_directories(paths_.game_dir);
  // Declared after installer, so on an early return it is destroyed first and lets the held open
  // go before the installer's destructor has to stop the copy. The leading slash makes the suffix
  // match the whole file name.
  OpenHold hold(paths_.game_dir, "/ZZ_LARGE.BIN.part");
  if (!hold.active()) GTEST_SKIP() << "no permission watch on opens here: " << std::strerror(errno);
  ASSERT_TRUE(installer.start_disc_install(image, paths_.game_dir, error)) << error;
  ASSERT_TRUE(wait_until([&] { return hold.holding() && fs::exists(boot); })) << "the large file never began";
  // Cancel comes before release, so the copy finds the request already made when its open returns.
  // The other way round, a fast disk could finish the file first.
  installer.cancel();
  hold.release();
#endif
  ASSERT_TRUE(wait_until_finished(installer));
  EXPECT_EQ(installer.state(), InstallState::Failed);
  EXPECT_EQ(installer.status_text(), "The install stopped: cancelled.");
  EXPECT_LT(installer.done_bytes(), installer.total_bytes());
  // A cancel does not undo files that are already in place: the boot file remains, with all its
  // bytes.
  EXPECT_EQ(read_text_file(boot).size(), 4096u);
  EXPECT_FALSE(fs::exists(paths_.game_dir / "ZZ_LARGE.BIN"));
  EXPECT_EQ(part_files(paths_.game_dir), "");
}

TEST_F(InstallerTest, a_second_start_while_one_runs_is_refused_and_the_first_completes) {
  const fs::path image = large_disc();
  const fs::path other = disc("small.iso", write_supported_disc);
  Installer installer(paths_);
  std::string error;
  ASSERT_TRUE(installer.start_disc_install(image, paths_.game_dir, error)) << error;
  // Refused while the first copy is running, and the checks below show that neither that copy nor
  // the second target was touched.
  EXPECT_FALSE(installer.start_disc_install(other, temp_ / "elsewhere", error));
  EXPECT_EQ(error, "An install is running already.");
  ASSERT_TRUE(wait_until_finished(installer));
  EXPECT_EQ(installer.status_text(), "The game is installed.");
  EXPECT_EQ(fs::file_size(paths_.game_dir / "ZZ_LARGE.BIN"), 160 * mib);
  EXPECT_FALSE(fs::exists(temp_ / "elsewhere"));
}

TEST_F(InstallerTest, a_worker_thread_that_cannot_be_created_is_a_refused_start) {
#ifdef _WIN32
  GTEST_SKIP() << "winpthreads has no default thread attributes to refuse every new thread";
#else
  // The image is made out here, before the child takes a thread default that would last for its
  // whole process. The child prints its result to stderr because EXPECT_EXIT matches its pattern
  // against that stream, and exit code 2 tells a refused attribute from a finished check. The
  // stack asked for is 2^50 bytes, or 1 PiB.
  const fs::path image = disc("good.iso", write_supported_disc);
  // In a child process: every new thread asks for a stack larger than the address space, so none starts.
  EXPECT_EXIT(
      {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, std::size_t(1) << 50);
        if (pthread_setattr_default_np(&attr) != 0) std::_Exit(2);
        Installer installer(paths_);
        std::string error;
        const bool started = installer.start_disc_install(image, paths_.game_dir, error);
        std::fprintf(stderr, "started=%d state=%d error=%s\n", int(started), int(installer.state()), error.c_str());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "started=0 state=0 error=The install could not start \\(.+\\)\\.\n");
#endif
}

TEST_F(InstallerTest, quitting_during_a_copy_stops_it_and_removes_the_part_file) {
  const fs::path image = large_disc(400 * mib);
  {
    // The inner scope destroys the installer while its copy is running. The checks after it rely
    // on the destructor to stop the worker and wait for its clean-up.
    Installer installer(paths_);
    std::string error;
    ASSERT_TRUE(installer.start_disc_install(image, paths_.game_dir, error)) << error;
    // The wait makes sure that the large file has begun, so that there is a part file to remove.
    ASSERT_TRUE(wait_until([&] { return installer.done_bytes() > 8192 || installer.state() != InstallState::Running; },
                           std::chrono::minutes(1), std::chrono::milliseconds(0)));
  }
  EXPECT_FALSE(fs::exists(paths_.game_dir / "ZZ_LARGE.BIN"));
  EXPECT_EQ(part_files(paths_.game_dir), "");
}

TEST_F(InstallerTest, a_full_disk_fails_with_the_copy_error_and_keeps_every_file_whole) {
  // Of these 2 MiB the first install takes a little over 512 KiB. The second brings a 6 MiB file
  // that cannot fit, whatever the order of the copies.
  SmallDisk disk(temp_ / "small", "size=2m");
  if (!disk.mounted()) GTEST_SKIP() << "tmpfs mount refused: " << disk.refusal();
  const std::string old_first = random_bytes(512 * 1024), new_first = random_bytes(512 * 1024);
  const char* const disc_files[] = {"A_FIRST.BIN", "B_LARGE.BIN", "SLES_509.18", "SYSTEM.CNF"};
  // A size of 0 leaves B_LARGE.BIN off the disc. The inner lambda may capture by reference,
  // because disc() calls it before returning.
  auto disc_with = [&](const char* name, const std::string& first, std::size_t large_bytes) {
    return disc(name, [&](const fs::path& tree) {
      write_text_file(tree / "SYSTEM.CNF", system_cnf_booting("SLES_509.18"));
      write_text_file(tree / "A_FIRST.BIN", first);
      if (large_bytes > 0) write_text_file(tree / "B_LARGE.BIN", random_bytes(large_bytes));
      write_text_file(tree / "SLES_509.18", "boot");
    });
  };
  const fs::path target = temp_ / "small" / "game";
  Installer installer(paths_);
  ASSERT_EQ(install(installer, disc_with("fits.iso", old_first, 0), target), "The game is installed.");
  // Files are copied several at once, so the one that meets the full disk may be any of them.
  const std::string status = install(installer, disc_with("full.iso", new_first, 6 * mib), target);
  const bool names_a_file = std::any_of(std::begin(disc_files), std::end(disc_files), [&](const char* name) {
    return status == "The install stopped: cannot write " + std::string(name) + " (is the disk full?).";
  });
  EXPECT_TRUE(names_a_file) << status;
  EXPECT_EQ(installer.state(), InstallState::Failed);
  const std::string first = read_text_file(target / "A_FIRST.BIN");
  // Whether the new file was in place before the disk filled up depends on timing. Either version
  // is right as long as it is whole, which a replacement written straight over the old file could
  // not promise.
  EXPECT_TRUE(first == old_first || first == new_first);
  EXPECT_FALSE(fs::exists(target / "B_LARGE.BIN"));
  EXPECT_EQ(part_files(target), "");
}

TEST_F(InstallerTest, a_read_only_target_fails_and_keeps_its_files) {
  SmallDisk disk(temp_ / "ro", "size=4m");
  if (!disk.mounted()) GTEST_SKIP() << "tmpfs mount refused: " << disk.refusal();
  const fs::path target = temp_ / "ro" / "game";
  // Written while the disk still takes writes, as the remount below ends that. It also creates the
  // target folder, so the install gets as far as writing files.
  write_text_file(target / "SLES_509.18", "old");
  ASSERT_TRUE(disk.remount("ro"));
  const fs::path image = disc("ro.iso", [](const fs::path& tree) {
    write_text_file(tree / "SYSTEM.CNF", system_cnf_booting("SLES_509.18"));
    write_text_file(tree / "SLES_509.18", "new");
  });
  Installer installer(paths_);
  // Files are copied several at a time, so either of the disc's two may be the one that fails first.
  const std::string stopped = install(installer, image, target);
  EXPECT_TRUE(stopped == "The install stopped: cannot write SLES_509.18 (" + read_only + ")." ||
              stopped == "The install stopped: cannot write SYSTEM.CNF (" + read_only + ").")
      << stopped;
  EXPECT_EQ(read_text_file(target / "SLES_509.18"), "old");
  // A game root that cannot hold the game folder names that folder, not the disc's first one.
  const fs::path missing = temp_ / "ro" / "new" / "game";
  EXPECT_EQ(install(installer, image, missing),
            "The install stopped: cannot create the folder " + missing.string() + " (" + read_only + ").");
}

// An image shorter than its volume (a copy still running, a download cut off) is refused as incomplete,
// whatever it lacks: the last file's data, or the folder that holds SYSTEM.CNF.
TEST_F(InstallerTest, an_image_shorter_than_its_volume_is_refused_as_incomplete) {
  const fs::path image = disc("cut.iso", [](const fs::path& tree) {
    write_text_file(tree / "SYSTEM.CNF", system_cnf_booting("SLES_509.18"));
    write_text_file(tree / "SLES_509.18", "boot");
    write_text_file(tree / "ZZ_LAST.BIN", random_bytes(6 * mib));
  });
  // Taken before the cut: the volume size inside the image goes on telling this length.
  const std::uintmax_t whole = fs::file_size(image);
  const std::string megabytes_whole = format_megabytes(whole);
  Installer installer(paths_);
  // 3 MiB short: the listing is whole, the last file is not. 40 KiB: the descriptors alone, no folders.
  for (const std::uintmax_t kept : {whole - 3 * mib, std::uintmax_t(40960)}) {
    fs::resize_file(image, kept);
    std::string error;
    EXPECT_FALSE(installer.start_disc_install(image, paths_.game_dir, error)) << kept;
    EXPECT_EQ(error, "The image is incomplete (still being copied, or a cut download): it holds " +
                         format_megabytes(kept) + " of the " + megabytes_whole + " of its volume.");
    EXPECT_EQ(installer.state(), InstallState::Idle);
    EXPECT_FALSE(fs::exists(paths_.game_dir)) << kept;
  }
}

// The copy's own check stays for an image whose files point past its end although its volume says it
// is whole (damage, or a file that shrank after the start).
TEST_F(InstallerTest, an_image_cut_short_in_a_file_within_its_volume_fails_with_a_read_error) {
  const fs::path image = disc("cut.iso", [](const fs::path& tree) {
    write_text_file(tree / "SYSTEM.CNF", system_cnf_booting("SLES_509.18"));
    write_text_file(tree / "SLES_509.18", "boot");
    write_text_file(tree / "ZZ_LAST.BIN", random_bytes(6 * mib));
  });
  const std::uintmax_t kept = fs::file_size(image) - 3 * mib;
  fs::resize_file(image, kept);
  // Byte 80 of the descriptor in sector 16 holds the volume's size in sectors, so this writes at
  // 32848. The cut of 3 MiB is 1536 sectors, and with the smaller number stored the start's
  // completeness check passes, leaving the missing data to be met during the copy.
  patch_file(image, [&](std::string& bytes) { put_le32(bytes, 16 * 2048 + 80, std::uint32_t(kept / 2048)); });
  Installer installer(paths_);
  EXPECT_EQ(install(installer, image, paths_.game_dir),
            "The install stopped: cannot read ZZ_LAST.BIN from the image (an incomplete copy?).");
  // Files copied before the read error stay, as they do after a cancel.
  EXPECT_EQ(read_text_file(paths_.game_dir / "SLES_509.18"), "boot");
  EXPECT_FALSE(fs::exists(paths_.game_dir / "ZZ_LAST.BIN"));
  EXPECT_EQ(part_files(paths_.game_dir), "");
}

TEST_F(InstallerTest, what_stands_in_the_way_in_the_game_folder_names_the_disc_path) {
  const fs::path image = disc("good.iso", write_supported_disc);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> block;
    std::string status;
  };
  // The obstacles sit at three different steps: the final rename, the creation of a folder and the
  // opening of the part file. Both blocking folders have something inside, so a plain remove would
  // not clear them.
  const Case cases[] = {
      {"a folder where a file goes",
       [](const fs::path& game) { write_text_file(game / "SLES_509.18" / "inside", "x"); },
       "The install stopped: cannot replace SLES_509.18 (" + folder_in_the_way + ")."},
      {"a file where a folder goes", [](const fs::path& game) { write_text_file(game / "DATA", "x"); },
       "The install stopped: cannot create the folder DATA (" + file_in_the_way + ")."},
      {"a folder where the part file goes",
       [](const fs::path& game) { fs::create_directories(game / "DATA" / "SOUND" / "MUSIC.BIN.part" / "x"); },
       "The install stopped: cannot write DATA/SOUND/MUSIC.BIN (" + folder_in_the_way + ")."},
  };
  for (const Case& c : cases) {
    // Each case gets its own game folder, so one obstacle cannot affect the next case.
    const fs::path game = temp_ / c.name;
    c.block(game);
    Installer installer(paths_);
    EXPECT_EQ(install(installer, image, game), c.status) << c.name;
    EXPECT_EQ(installer.state(), InstallState::Failed);
    // Here the obstacle is itself a folder ending in .part, which part_files would list.
    if (std::string(c.name) != "a folder where the part file goes") {
      EXPECT_EQ(part_files(game), "") << c.name;
    }
  }
}

TEST_F(InstallerTest, disc_images_are_the_iso_files_of_the_games_folder_in_path_order) {
  // The games folder does not exist yet, and that gives an empty list and not an error.
  EXPECT_TRUE(find_disc_images(temp_.path()).empty());
  // Names that differ beyond their case, so that they are three files on Windows too.
  for (const char* name : {"x.Iso", "B.ISO", "a.iso", "notes.txt", "iso", "sub/deeper.iso"})
    write_text_file(temp_ / "games" / name, "x");
  // A folder is left out even when its name ends in .iso.
  fs::create_directories(temp_ / "games" / "y.iso");
  // The ending matches in any case, but the order goes by character code, so B comes before a. The
  // file named just iso has no extension, and sub is not searched.
  const std::vector<fs::path> expected = {temp_ / "games" / "B.ISO", temp_ / "games" / "a.iso",
                                          temp_ / "games" / "x.Iso"};
  EXPECT_EQ(find_disc_images(temp_.path()), expected);
  EXPECT_EQ(Installer(paths_).find_disc_images(), expected);
}

// The window installs what find_disc_images lists under the game root, which may be named relative to
// the launcher's folder; the game, running in bin, must still find the image.
TEST_F(InstallerTest, an_image_found_under_a_relative_root_is_recorded_absolute) {
  disc("good.iso", write_supported_disc);
  const fs::path before = fs::current_path();
  // The relative paths below resolve against this folder, so it has to stay current until
  // finish_install has recorded the image.
  fs::current_path(temp_.path());
  GamePaths relative;
  relative.root = ".";
  relative.game_dir = "game";
  relative.settings_path = "settings.ini";
  SettingsStore settings;
  settings.load(relative.settings_path);
  InstallStatus install;
  Installer installer(relative);
  ASSERT_EQ(installer.find_disc_images().size(), 1u);
  const bool started = installer.begin_install_from(installer.find_disc_images()[0]);
  // The steps are chained, with their result asserted further down, so a failure in one of them
  // skips the rest and still reaches the line that restores the working directory.
  const bool finished = started && wait_until_finished(installer);
  const bool recorded = finished && finish_install(installer, relative, settings, install);
  fs::current_path(before);
  ASSERT_TRUE(recorded) << status_line().text;
  const fs::path iso = settings.get("game.iso");
  EXPECT_TRUE(iso.is_absolute()) << iso;
  // Checked after the directory has changed back, where a path recorded relative to the old one
  // would no longer lead to the image.
  EXPECT_TRUE(fs::equivalent(iso, temp_ / "games" / "good.iso")) << iso;
}

TEST_F(InstallerTest, finishing_records_the_image_saves_the_settings_and_reports) {
  const fs::path image = large_disc();  // large enough to be still copying when the second start comes
  SettingsStore settings;
  settings.load(paths_.settings_path);
  InstallStatus install;
  // Sets up the state before an install, with installed false and a message, which finish_install
  // must later turn into true and an empty message.
  install.installed = check_install(paths_.game_dir, &install.message);
  ASSERT_FALSE(install.installed);

  Installer installer(paths_);
  // Unlike start_disc_install, this call has no error argument: its refusals and its start are
  // reported through the shared status line.
  installer.begin_install_from(temp_ / "games" / "missing.iso");
  EXPECT_EQ(status_line().text, "This is not a disc image the launcher can read: the file cannot be opened.");
  EXPECT_EQ(installer.state(), InstallState::Idle);

  installer.begin_install_from(image);
  EXPECT_EQ(status_line().text, "Installing...");
  // No other.iso exists, yet the message speaks of the running install, so that check comes before
  // the image is opened.
  installer.begin_install_from(temp_ / "games" / "other.iso");  // refused: the copy above still runs
  EXPECT_EQ(status_line().text, "An install is running already.");
  ASSERT_TRUE(wait_until_finished(installer));
  ASSERT_EQ(installer.state(), InstallState::Done);
  EXPECT_TRUE(finish_install(installer, paths_, settings, install));
  EXPECT_TRUE(install.installed);
  EXPECT_EQ(install.message, "");
  EXPECT_EQ(settings.get("game.iso"), image.string());
  // Reads the file itself, since settings.get would show the new value even if it had not been
  // saved.
  EXPECT_NE(read_text_file(paths_.settings_path).find("iso = " + image.string() + "\n"), std::string::npos);
  EXPECT_EQ(status_line().text, "The game is installed.");

  SettingsStore unwritable;
  // The parent folder is missing, so the settings cannot be saved there. The result is then false
  // although the game is installed, and the message has to say both.
  unwritable.load(temp_ / "no-such-folder" / "settings.ini");
  EXPECT_FALSE(finish_install(installer, paths_, unwritable, install));
  EXPECT_EQ(status_line().text, "The game is installed. The settings could not be written to " +
                                    (temp_ / "no-such-folder" / "settings.ini").string() + ".");
}

}  // namespace
