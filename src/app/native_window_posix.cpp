#include "app/native_window.h"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

std::string native_window_id(GLFWwindow* window) {
  const Window id = glfwGetX11Window(window);
  return id ? std::to_string(static_cast<unsigned long>(id)) : std::string();
}

// X window managers take a client's activation request as it is.
void let_another_window_come_forward() {}
