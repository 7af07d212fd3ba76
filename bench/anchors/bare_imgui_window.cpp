// The anchor of the start-up benchmark (bench/start_up.sh): a bare Dear ImGui
// window on GLFW and OpenGL 3 with ImGui's default font, as large as the
// launcher's window, drawing 20 rows of a name and a button. Like the
// launcher it draws only when an event comes, so it idles at 0 frames.
//
// After the first frame it has shown, it prints one line to standard error:
//   first frame drawn with its final fonts at <nanoseconds since the epoch>
// and it runs until it is stopped or its window is closed.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <chrono>
#include <cstdio>

int main() {
  if (!glfwInit()) return 1;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  GLFWwindow* window = glfwCreateWindow(1120, 760, "Bare Dear ImGui", nullptr, nullptr);
  if (!window) return 1;
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 130");

  bool first = true;
  while (!glfwWindowShouldClose(window)) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration);
    char name[32];
    for (int i = 0; i < 20; ++i) {
      ImGui::PushID(i);
      std::snprintf(name, sizeof name, "Product %d", i + 1);
      ImGui::TextUnformatted(name);
      ImGui::SameLine(400);
      ImGui::Button("Install");
      ImGui::PopID();
    }
    ImGui::End();
    ImGui::Render();
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
    if (first) {
      first = false;
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      std::fprintf(stderr, "first frame drawn with its final fonts at %lld\n",
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    }
    glfwWaitEvents();
  }
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
