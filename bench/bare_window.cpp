// The peer of the first-frame benchmark: a bare GLFW window with an OpenGL 3.3 context that clears and
// shows one frame, then writes FILE (through FILE.tmp) and ends. SAMPLES (default 4) is the
// multisampling the launcher's window asks for; 0 asks for none.
//
//   bare_window FILE [SAMPLES]
#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bare_window FILE [SAMPLES]\n");
    return 2;
  }
  const int samples = argc > 2 ? std::atoi(argv[2]) : 4;
  if (!glfwInit()) return 1;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  glfwWindowHint(GLFW_SAMPLES, samples);
  GLFWwindow* window = glfwCreateWindow(1040, 680, "bare window", nullptr, nullptr);
  if (!window) return 1;
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  glfwPollEvents();
  glClearColor(21 / 255.0f, 21 / 255.0f, 23 / 255.0f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glfwSwapBuffers(window);
  const std::string file = argv[1], temp = file + ".tmp";
  if (std::FILE* out = std::fopen(temp.c_str(), "w")) {
    std::fputs("1\n", out);
    std::fclose(out);
    std::rename(temp.c_str(), file.c_str());
  }
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
