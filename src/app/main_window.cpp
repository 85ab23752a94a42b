#include "app/main_window.h"

#include "app/header.h"
#include "app/header_picture.h"
#include "app/interrupt_watch.h"
#include "app/main_loop.h"
#include "game/game_paths.h"
#include "game/game_start.h"
#include "game/installer.h"
#include "gfx/logo.h"
#include "gfx/texture.h"
#include "mods/mod_download.h"
#include "mods/packs.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/text.h"
#include "resources/embedded.h"
#include "saves/saves_view.h"
#include "settings/settings_store.h"
#include "steam/steam_session.h"
#include "settings/settings_store.h"
#include "ui/fonts.h"
#include "ui/interface_size.h"
#include "ui/page_context.h"
#include "ui/theme.h"
#include "updates/http_client.h"
#include "updates/updater.h"
#include "updates/updates_page.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

void report_glfw_error(int code, const char* text) { std::fprintf(stderr, "window: %s (%d)\n", text, code); }

// Why the window did not open, on standard error and, on Windows, in a message box: a window program
// started from Explorer or Steam has no terminal to show it.
void report_start_failure(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
  show_error("Korvo Recomp Launcher", text);
}

// The first size never exceeds the work area of the monitor the window opens on (a small laptop screen
// at 150 %): it is shrunk to fit, frame included, and moved inside.
void fit_to_work_area(GLFWwindow* window) {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (!monitor) return;
  int x = 0, y = 0, width = 0, height = 0;
  glfwGetMonitorWorkarea(monitor, &x, &y, &width, &height);
  if (width <= 0 || height <= 0) return;
  int left = 0, top = 0, right = 0, bottom = 0;
  glfwGetWindowFrameSize(window, &left, &top, &right, &bottom);
  const int most_width = width - left - right, most_height = height - top - bottom;
  int window_width = 0, window_height = 0;
  glfwGetWindowSize(window, &window_width, &window_height);
  if (window_width <= most_width && window_height <= most_height) return;
  glfwSetWindowSize(window, std::min(window_width, most_width), std::min(window_height, most_height));
  glfwSetWindowPos(window, x + left, y + top);
}

// Full-screen on `monitor` when given (its current mode), else a window of 1040 x 680.
GLFWwindow* create_window(GLFWmonitor* monitor) {
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);  // high DPI
  glfwWindowHint(GLFW_SAMPLES, 4);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
  if (!mode) monitor = nullptr;
  if (mode) glfwWindowHint(GLFW_REFRESH_RATE, mode->refreshRate);
  GLFWwindow* window = mode ? glfwCreateWindow(mode->width, mode->height, "Korvo Recomp Launcher", monitor, nullptr)
                            : glfwCreateWindow(1040, 680, "Korvo Recomp Launcher", nullptr, nullptr);
  if (!window) return nullptr;
  fit_to_work_area(window);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  return window;
}

// The window's DPI scale: GLFW sizes the window in pixels (1040 x 680 times this), while the frame lays
// itself out in units of the unscaled window.
float gui_scale(GLFWwindow* window) {
  float x = 1, y = 1;
  glfwGetWindowContentScale(window, &x, &y);
  return y > 0 ? y : 1.0f;
}

// The Interface size for the primary monitor, as the setting asks now.
InterfaceChoice interface_choice(const SettingsStore& settings) {
  int width = 0, height = 0;
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor())
    if (const GLFWvidmode* mode = glfwGetVideoMode(monitor)) width = mode->width, height = mode->height;
  return choose_interface_size(settings.get(interface_size_key), width, height, in_game_mode());
}

// The smallest window the frame needs at `scale`, never more than the monitor holds (a large size on a
// small screen scrolls instead). A window smaller than that grows to the frame's first size at `scale`,
// as far as the monitor allows.
void limit_window_size(GLFWwindow* window, float scale) {
  int min_width = int(900 * scale), min_height = int(600 * scale);
  int room_width = int(1040 * scale), room_height = int(680 * scale);
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
    int x = 0, y = 0, width = 0, height = 0;
    glfwGetMonitorWorkarea(monitor, &x, &y, &width, &height);
    if (width > 0 && height > 0) {
      min_width = std::min(min_width, width), min_height = std::min(min_height, height);
      room_width = std::min(room_width, width), room_height = std::min(room_height, height);
    }
  }
  glfwSetWindowSizeLimits(window, min_width, min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
  if (glfwGetWindowMonitor(window)) return;  // full-screen already
  int width = 0, height = 0;
  glfwGetWindowSize(window, &width, &height);
  if (width < min_width || height < min_height)
    glfwSetWindowSize(window, std::max(width, room_width), std::max(height, room_height));
}

struct WindowPictures {
  Texture logo;
  Texture hero;
};

// The logo is built into the program. The HD pack's picture behind the header comes later, from a worker.
WindowPictures load_pictures(GLFWwindow* window, const GamePaths& paths) {
  WindowPictures pictures;
  if (Image logo = load_window_logo_image(paths.root); !logo.empty()) {
    GLFWimage icon{logo.width, logo.height, logo.pixels.data()};
    glfwSetWindowIcon(window, 1, &icon);
    pictures.logo = upload_texture(logo);
  }
  return pictures;
}

// The fonts baked for the scale and drawn at 1/scale, and the smallest window size at that scale (never
// more than the work area, as the first size).
LoadedFonts bake_fonts(GLFWwindow* window, float scale, const GamePaths& paths) {
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->Clear();
  // The paths the pages show hold the player's user name, in whatever script it is written.
  const std::string shown = path_to_utf8(paths.root) + path_to_utf8(paths.settings_path) + path_to_utf8(paths.game_dir);
  LoadedFonts fonts =
      load_fonts(*io.Fonts, scale, cinzel_resource(), find_asset_file(paths.root, "fonts/Cinzel.ttf"), shown);
  io.FontGlobalScale = 1.0f / scale;
  limit_window_size(window, scale);
  return fonts;
}

ImTextureID texture_id(const Texture& texture) {
  return texture.loaded() ? reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture.id)) : nullptr;
}

}  // namespace

int run_main_window(const WindowStart& start) {
  glfwSetErrorCallback(report_glfw_error);
  if (!glfwInit()) {
    report_start_failure("The window could not be opened (no display?).");
    return 1;
  }
  // Automatic in Game Mode or on a small screen: the window fills the monitor from the start.
  const InterfaceChoice choice = interface_choice(start.settings);
  GLFWwindow* window = create_window(choice.fullscreen ? glfwGetPrimaryMonitor() : nullptr);
  if (!window) {
    report_start_failure("The window could not be opened (OpenGL 3.3 is needed).");
    glfwTerminate();
    return 1;
  }
  leave_parent_terminal();  // from here on, the window is what the player sees and closes
  // The HD pack's header picture is read and decoded while the window sets itself up and draws its first
  // frames; the loop makes its texture when it is ready.
  HeaderPictureLoad hero_load;
  hero_load.start([root = start.paths.root] { return load_header_picture(root); }, [] { glfwPostEmptyEvent(); });
  WindowPictures pictures = load_pictures(window, start.paths);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
  Wakeups wakeups;
  watch_window_events(window, wakeups);  // before the backend, which chains to these callbacks
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 330 core");

  // The scale the frame is drawn at: the monitor's times the Interface size.
  float scale = gui_scale(window) * choice.factor;
  LoadedFonts fonts = bake_fonts(window, scale, start.paths);
  apply_theme(ImGui::GetStyle());

  GameWatch watch;
  Installer installer(start.paths);
  PageContext context{start.settings, start.paths, start.install, start.text_packs, watch};
  context.installer = &installer;
  Updater updater;
  context.updater = &updater;
  updater.start_check(start.paths.root);
  SavesView saves;
  context.saves = &saves;
  KeptSetView kept_set;
  context.kept_set = &kept_set;
  SteamSession steam;
  steam.launcher_folder = exe_folder();
  steam.game_root = start.paths.root;
  steam.chosen_account = start.settings.get(steam_account_key);
  context.steam = &steam;
  ModDownload hd_pack = make_hd_pack_download(start.paths.root);
  ModDownload hook = make_hook_download(start.paths.root);
  context.hd_pack = &hd_pack;
  context.hook = &hook;

  HeaderLook look{texture_id(pictures.logo), nullptr, fonts.header_title, fonts.play_button};
  // Moved to a monitor of another scale, or another Interface size chosen: the fonts are baked anew at
  // it, so that text stays sharp and the frame keeps its layout in units (the theme's sizes are in units too).
  auto follow_scale = [&] {
    const float now = gui_scale(window) * interface_choice(start.settings).factor;
    if (now == scale) return false;
    scale = now;
    fonts = bake_fonts(window, scale, start.paths);
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    look.title = fonts.header_title;
    look.play = fonts.play_button;
    return true;
  };
  auto take_hero = [&] {
    const bool rescaled = follow_scale();
    Image hero;
    if (pictures.hero.loaded() || !hero_load.take(hero)) return rescaled;
    pictures.hero = upload_texture(hero);
    look.hero = texture_id(pictures.hero);
    return rescaled || pictures.hero.loaded();
  };
  run_main_loop(window, wakeups, scale, start.start_page, context, look, take_hero);
  hero_load.wait();  // it wakes the loop through GLFW, which must outlive it
  // The window is closing: the jobs below are joined as they go, and none may wait on a server first.
  net_cancel_all();

  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  free_texture(pictures.logo);
  free_texture(pictures.hero);
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
