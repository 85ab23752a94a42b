/*
 * Writes the Win32 window handle as decimal text, and lets any process take the foreground in this
 * one's place.
 */
#include "app/native_window.h"

#include <cstdint>

#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

std::string native_window_id(GLFWwindow* window) {
  const HWND id = glfwGetWin32Window(window);
  return id ? std::to_string(reinterpret_cast<std::uintptr_t>(id)) : std::string();
}

void let_another_window_come_forward() { AllowSetForegroundWindow(ASFW_ANY); }
