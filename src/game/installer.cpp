#include "game/installer.h"

#include "iso9660/image.h"
#include "platform/files.h"
#include "platform/text.h"
#include "settings/settings_store.h"
#include "ui/status_line.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The files directly in games whose extension is one a disc image goes by, lower-cased, sorted by path.
std::vector<std::pair<fs::path, std::string>> disc_files(const fs::path& root) {
  std::vector<std::pair<fs::path, std::string>> files;
  std::error_code ec;
  for (fs::directory_iterator it(root / "games", ec), end; !ec && it != end; it.increment(ec)) {
    std::string extension = it->path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    static constexpr const char* kinds[] = {".iso", ".bin", ".cue", ".chd", ".mdf", ".nrg", ".img"};
    if (std::find(std::begin(kinds), std::end(kinds), extension) != std::end(kinds) && exists_as_file(it->path()))
      files.emplace_back(it->path(), extension);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// An .img or .bin dump is often a plain ISO 9660 image of 2048-byte sectors under another name; the
// reader takes those as they are (a raw 2352-byte dump has no descriptor where it looks).
bool readable_as_iso(const fs::path& file, const std::string& extension) {
  if (extension == ".iso") return true;
  return (extension == ".img" || extension == ".bin") && iso9660::volume_bytes_of(file) > 0;
}

}  // namespace

std::vector<fs::path> find_disc_images(const fs::path& root) {
  std::vector<fs::path> images;
  for (const auto& [file, extension] : disc_files(root))
    if (readable_as_iso(file, extension)) images.push_back(file);
  return images;
}

std::vector<fs::path> find_unreadable_disc_files(const fs::path& root) {
  std::vector<fs::path> others;
  for (const auto& [file, extension] : disc_files(root))
    if (!readable_as_iso(file, extension)) others.push_back(file);
  return others;
}

namespace {

// "SLUS_203.12" (a boot program's name) as the serial printed on its disc, "SLUS-20312"; any other name as read.
std::string serial_of(const std::string& boot) {
  const bool usual = boot.size() == 11 && boot[4] == '_' && boot[8] == '.';
  return usual ? boot.substr(0, 4) + "-" + boot.substr(5, 3) + boot.substr(9) : boot;
}

}  // namespace

std::shared_ptr<iso9660::Image> open_supported_disc(const fs::path& image_path, std::string& error) {
  auto image = std::make_shared<iso9660::Image>();
  const bool opened = image->open(image_path);
  // An image still being copied, or a download cut short, lacks the end of its volume: whatever else
  // fails with it (a SYSTEM.CNF or a folder beyond the end) follows from that, not from a wrong disc.
  std::error_code ec;
  const std::uintmax_t file_bytes = fs::file_size(image_path, ec);
  if (!ec && image->volume_bytes() > file_bytes) {
    error = "The image is incomplete (still being copied, or a cut download): it holds " +
            format_megabytes(file_bytes) + " of the " + format_megabytes(image->volume_bytes()) + " of its volume.";
    return nullptr;
  }
  if (!opened) {
    error = "This is not a disc image the launcher can read: " + image->error() + ".";
    return nullptr;
  }
  std::string system_cnf;
  std::optional<iso9660::Entry> entry = image->find("SYSTEM.CNF");
  if (!entry || !image->read_entry(*entry, system_cnf)) {
    error = "This disc image has no SYSTEM.CNF: it is not a PS2 game disc.";
    return nullptr;
  }
  const std::string boot = read_boot_program(system_cnf);
  if (boot != boot_file_name) {
    const std::string needed = " The port needs the PAL disc, " + std::string(disc_serial) + ".";
    error = boot.empty() ? "This is another disc (unknown)." + needed
                         : "This is a disc of another game or region: " + serial_of(boot) + "." + needed;
    return nullptr;
  }
  return image;
}

Installer::Installer(const GamePaths& paths) : root_(paths.root), game_dir_(paths.game_dir) {}

Installer::~Installer() {
  progress_.cancel.store(true);
  if (worker_.joinable()) worker_.join();
}

std::vector<fs::path> Installer::find_disc_images() const { return ::find_disc_images(root_); }

bool Installer::start_disc_install(const fs::path& image_path, const fs::path& target, std::string& error) {
  if (state() == InstallState::Running) {
    error = "An install is running already.";
    return false;
  }
  if (worker_.joinable()) worker_.join();
  state_.store(std::int32_t(InstallState::Idle));
  progress_.cancel.store(false);
  progress_.done.store(0);
  progress_.total.store(0);

  std::shared_ptr<iso9660::Image> image = open_supported_disc(image_path, error);
  if (!image) return false;

  {
    std::lock_guard lock(mutex_);
    status_text_ = "Copying the game files...";
  }
  state_.store(std::int32_t(InstallState::Running));
  try {
    worker_ = std::thread(&Installer::run_worker, this, std::move(image), target);
  } catch (const std::system_error& e) {
    // No worker (the system is out of threads or memory): nothing was copied, so this is a refused start.
    state_.store(std::int32_t(InstallState::Idle));
    error = std::string("The install could not start (") + e.what() + ").";
    return false;
  }
  return true;
}

void Installer::run_worker(std::shared_ptr<iso9660::Image> image, fs::path target) {
  std::string error;
  const bool ok = image->extract_to(target, progress_, error);
  {
    std::lock_guard lock(mutex_);
    status_text_ = ok ? "The game is installed." : "The install stopped: " + error + ".";
    state_.store(std::int32_t(ok ? InstallState::Done : InstallState::Failed));
    finished_.fetch_add(1);
  }
  image.reset();
}

bool Installer::begin_install_from(const fs::path& image) {
  refusal_.clear();  // a new attempt: the page's line of the last one goes
  std::string error;
  if (!start_disc_install(image, game_dir_, error)) {
    refusal_ = error;
    post_failure(error);
    return false;
  }
  // Taken only once the copy runs: a start refused while another copy runs must not change the image
  // that copy will be recorded with. Absolute, since the game runs in another folder than the launcher.
  std::error_code ec;
  image_path_ = fs::absolute(image, ec);
  if (ec) image_path_ = image;
  post_status("Installing...");
  return true;
}

double Installer::progress_fraction() const {
  const std::int64_t total = total_bytes();
  if (total <= 0) return 0.0;
  return double(done_bytes()) / double(total);
}

std::string Installer::progress_text() const {
  return format_megabytes(std::uint64_t(done_bytes())) + " of " + format_megabytes(std::uint64_t(total_bytes())) +
         ", " + std::to_string(progress_.files_done.load()) + " of " + std::to_string(progress_.files_total.load()) +
         " files";
}

std::string Installer::status_text() const {
  std::lock_guard lock(mutex_);
  return status_text_;
}

bool finish_install(const Installer& installer, const GamePaths& paths, SettingsStore& settings, InstallStatus& install) {
  install.message.clear();
  install.installed = check_install(paths.game_dir, &install.message);
  const bool recorded = settings.set("game.iso", path_to_utf8(installer.image_path()));
  const bool saved = settings.save();
  // The game finds the image through game.iso, so an image that could not be recorded is said, not
  // hidden behind the success.
  std::string status = installer.status_text();
  if (!recorded)
    status += " The image's path holds a line feed, which settings.ini cannot hold, so the game will not find "
              "the image: rename it and install again.";
  if (!saved) status += " The settings could not be written to " + path_to_utf8(settings.path()) + ".";
  if (recorded && saved) post_status(status);
  else post_failure(status);
  return recorded && saved;
}
