#include "app/main_window.h"

#include "app/header.h"
#include "app/header_picture.h"
#include "app/main_loop.h"
#include "game/game_paths.h"
#include "game/game_start.h"
#include "game/installer.h"
#include "gfx/logo.h"
#include "gfx/texture.h"
#include "mods/mod_download.h"
#include "mods/packs.h"
#include "platform/files.h"
#include "resources/embedded.h"
#include "saves/saves_view.h"
#include "settings/settings_store.h"
#include "steam/steam_session.h"
#include "ui/fonts.h"
#include "ui/page_context.h"
#include "ui/theme.h"
#include "updates/http_client.h"
#include "updates/updater.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cstdint>
#include <cstdio>

namespace {

void report_glfw_error(int code, const char* text) { std::fprintf(stderr, "window: %s (%d)\n", text, code); }

GLFWwindow* create_window() {
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);  // high DPI
  glfwWindowHint(GLFW_SAMPLES, 4);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  GLFWwindow* window = glfwCreateWindow(1040, 680, "Korvo Recomp Launcher", nullptr, nullptr);
  if (!window) return nullptr;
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

ImTextureID texture_id(const Texture& texture) {
  return texture.loaded() ? reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture.id)) : nullptr;
}

}  // namespace

int run_main_window(const WindowStart& start) {
  glfwSetErrorCallback(report_glfw_error);
  if (!glfwInit()) {
    std::fprintf(stderr, "The window could not be opened (no display?).\n");
    return 1;
  }
  GLFWwindow* window = create_window();
  if (!window) {
    std::fprintf(stderr, "The window could not be opened (OpenGL 3.3 is needed).\n");
    glfwTerminate();
    return 1;
  }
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

  const float scale = gui_scale(window);
  glfwSetWindowSizeLimits(window, int(900 * scale), int(600 * scale), GLFW_DONT_CARE, GLFW_DONT_CARE);
  const LoadedFonts fonts =
      load_fonts(*io.Fonts, scale, cinzel_resource(), find_asset_file(start.paths.root, "fonts/Cinzel.ttf"));
  io.FontGlobalScale = 1.0f / scale;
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
  auto take_hero = [&] {
    Image hero;
    if (pictures.hero.loaded() || !hero_load.take(hero)) return false;
    pictures.hero = upload_texture(hero);
    look.hero = texture_id(pictures.hero);
    return pictures.hero.loaded();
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
