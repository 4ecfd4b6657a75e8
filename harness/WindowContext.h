// The third kind of context: an OpenGL 4.1 core context that belongs to a
// window on the screen (GLFW; GLX on X11), for a host that shows its pictures
// live. The harness's other parts (input textures, host framebuffers, state
// capture, the plug-in) work in it as in the headless contexts.
#pragma once

#include <memory>
#include <string>

struct GLFWwindow;

namespace harness {

class WindowContext {
public:
    // Opens a window of width x height screen units titled `title`, creates
    // its context and makes it current; the first context of the process also
    // resolves the GL entry points (GLEW). Null with *error when there is no
    // display or no 4.1 core context. One window per process.
    static std::unique_ptr<WindowContext> create(const std::string& title, int width, int height,
                                                 std::string* error = nullptr);
    ~WindowContext();  // destroys the window and its context (release GL objects first)
    WindowContext(const WindowContext&) = delete;
    WindowContext& operator=(const WindowContext&) = delete;

    GLFWwindow* window() const { return window_; }
    void makeCurrent();
    void swapBuffers();
    // The context as the current-context queries report it (glXGetCurrentContext).
    void* handle() const { return context_; }

private:
    WindowContext() = default;
    GLFWwindow* window_ = nullptr;
    void* context_ = nullptr;
};

}  // namespace harness
