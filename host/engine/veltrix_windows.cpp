// The engine library: runs the application library, draws its view and hands out plug-in
// registrars. Everything runs on the thread that created the view controller.
#include "veltrix/veltrix_windows.h"
#include "veltrix/veltrix_windows_testing.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A registrar holds only its plug-in's name, which starts each channel-claim event it records.
struct VeltrixDesktopPluginRegistrar {
  std::string pluginName;
};

// Holds copies of every string and argument from the creation properties, so the caller's buffers
// need only last through VeltrixDesktopEngineCreate.
struct VeltrixDesktopEngine {
  std::wstring assetsPath;
  std::wstring icuDataPath;
  std::wstring appLibraryPath;
  std::string entryPoint;
  std::vector<std::string> arguments;
  // Set when the caller passed an argv array at all. RunApplication then hands the entry point a
  // null argv only when the caller did.
  bool argumentArrayGiven = false;
  // Loaded by RunApplication and freed only in the destructor. It is also kept when the entry
  // point lookup fails.
  HMODULE appLibrary = nullptr;
  // Map nodes never move, so a registrar pointer handed out stays valid until the engine is
  // destroyed.
  std::map<std::string, std::unique_ptr<VeltrixDesktopPluginRegistrar>> registrars;
  // One pending callback and its user data. A new call replaces it, and FrameDrawn clears it
  // before running it.
  VeltrixVoidCallback nextFrameCallback = nullptr;
  void* nextFrameUserData = nullptr;

  ~VeltrixDesktopEngine() {
    if (appLibrary != nullptr) ::FreeLibrary(appLibrary);
  }
};

struct VeltrixDesktopView {
  HWND window = nullptr;
  VeltrixDesktopEngine* engine = nullptr;
  // Set when a frame was asked for while frames were held. Releasing the hold posts a draw only to
  // views that have it set.
  bool framePending = false;
};

struct VeltrixDesktopViewController {
  std::unique_ptr<VeltrixDesktopEngine> engine;
  std::unique_ptr<VeltrixDesktopView> view;

  // DestroyWindow sends WM_NCDESTROY, whose handler clears the window's pointer to the view, so no
  // later message reaches the struct freed below.
  ~VeltrixDesktopViewController() {
    // The view goes first: it refers to the engine.
    if (view && view->window != nullptr) ::DestroyWindow(view->window);
    view.reset();
    engine.reset();
  }
};

namespace {

constexpr wchar_t kViewClassName[] = L"VeltrixDesktopView";
// Posted to a view to ask for one frame. Posting defers the draw to the message loop of the view's
// thread.
constexpr UINT kDrawFrameMessage = WM_APP + 0x56;
constexpr COLORREF kBackgroundColour = RGB(244, 236, 220);

// Process-wide state set and read by the testing functions. A consumedMessage of 0 consumes
// nothing, and a monitorDpi of 0 keeps the real DPI.
struct TestingState {
  UINT monitorDpi = 0;
  bool framesHeld = false;
  UINT consumedMessage = 0;
  LRESULT consumedResult = 0;
  unsigned framesDrawn = 0;
  unsigned fontReloads = 0;
  std::vector<std::string> pluginEvents;
};

TestingState& Testing() {
  static TestingState state;
  return state;
}

// Views of live controllers, not owned here. A view is added only once its controller is fully
// made and removed before the controller is deleted, so releasing held frames posts only to
// existing windows.
std::vector<VeltrixDesktopView*>& LiveViews() {
  static std::vector<VeltrixDesktopView*> views;
  return views;
}

// Finds the module that holds this code from the address of one of its own functions, not from the
// program. With the reference count unchanged, no FreeLibrary is owed. The window class and the
// views are created against this module.
HMODULE ThisModule() {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

std::wstring ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A length equal to the buffer size means the path was cut short, so the buffer doubles and
    // the call repeats: 260, then 520, then 1040 characters.
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  // Cuts at the last slash of either kind, so C:\Apps\tool.exe gives C:\Apps with no trailing
  // slash.
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Relative paths are taken from the program's folder, never from the current directory, so a
// library planted in whatever folder the program was started from is not loaded.
std::wstring ResolvePath(const std::wstring& path) {
  // A leading slash or backslash, or a drive letter with a colon, is returned unchanged. Anything
  // else, such as lib\app.dll, becomes the program folder followed by \lib\app.dll.
  const bool rooted = !path.empty() && (path[0] == L'\\' || path[0] == L'/');
  const bool drive = path.size() > 1 && path[1] == L':';
  if (rooted || drive) return path;
  return ProgramFolder() + L"\\" + path;
}

// Casts what GetProcAddress returns to the wanted type through a plain function pointer. The
// result is null when the module exports no such name.
template <typename Function>
Function LookUp(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

// Loads the application library, finds its entry point and calls it once on this thread before
// returning. Returns false, having called nothing, when the library or the entry point is missing.
bool RunApplication(VeltrixDesktopEngine& engine) {
  const std::wstring library = ResolvePath(engine.appLibraryPath);
  // With an absolute path, this flag makes Windows look for the library's own dependencies in the
  // library's folder.
  engine.appLibrary = ::LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (engine.appLibrary == nullptr) return false;
  const std::string entryName = engine.entryPoint.empty() ? "main" : engine.entryPoint;
  const auto entry = LookUp<VeltrixAppEntryPoint>(engine.appLibrary, entryName.c_str());
  if (entry == nullptr) return false;

  std::vector<const char*> argv;
  for (const std::string& argument : engine.arguments) argv.push_back(argument.c_str());
  entry(static_cast<int>(argv.size()), engine.argumentArrayGiven ? argv.data() : nullptr);
  return true;
}

// Counts the frame for tests, then fires the one-shot callback if one is set. The slot is copied
// and cleared before the call, so a callback that sets a new one keeps it for the next frame.
void FrameDrawn(VeltrixDesktopView& view) {
  ++Testing().framesDrawn;
  VeltrixDesktopEngine* engine = view.engine;
  if (engine == nullptr || engine->nextFrameCallback == nullptr) return;
  const VeltrixVoidCallback callback = engine->nextFrameCallback;
  void* const userData = engine->nextFrameUserData;
  engine->nextFrameCallback = nullptr;
  engine->nextFrameUserData = nullptr;
  callback(userData);
}

void DrawFrame(HWND window, HDC dc) {
  RECT client{};
  ::GetClientRect(window, &client);
  HBRUSH background = ::CreateSolidBrush(kBackgroundColour);
  ::FillRect(dc, &client, background);
  ::DeleteObject(background);
}

// Frames are drawn even while the view is hidden: the window shows itself only after one.
void DrawRequestedFrame(VeltrixDesktopView& view) {
  // While frames are held, the request is only noted: nothing is drawn, the counter stays the same
  // and the next-frame callback waits.
  if (Testing().framesHeld) {
    view.framePending = true;
    return;
  }
  view.framePending = false;
  // Drawn through a window DC because this runs outside WM_PAINT, where BeginPaint does not apply.
  HDC dc = ::GetDC(view.window);
  DrawFrame(view.window, dc);
  ::ReleaseDC(view.window, dc);
  FrameDrawn(view);
}

LRESULT CALLBACK ViewWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_NCCREATE carries the view pointer that CreateView passed as lpCreateParams, and storing it
  // lets every later message find the view. Messages that come before it, or after WM_NCDESTROY,
  // find no view and get default handling.
  if (message == WM_NCCREATE) {
    auto* creation = reinterpret_cast<CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  auto* view = reinterpret_cast<VeltrixDesktopView*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (view == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);

  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint validates the region even while frames are held, so Windows stops sending
      // WM_PAINT. framePending then makes releasing the hold post a real draw.
      HDC dc = ::BeginPaint(window, &paint);
      if (Testing().framesHeld) {
        view->framePending = true;
        ::EndPaint(window, &paint);
        return 0;
      }
      DrawFrame(window, dc);
      ::EndPaint(window, &paint);
      FrameDrawn(*view);
      return 0;
    }
    case kDrawFrameMessage:
      DrawRequestedFrame(*view);
      return 0;
    // Reports the background as erased so the default procedure does not erase it first. Every
    // frame fills the whole client area anyway.
    case WM_ERASEBKGND:
      return 1;
    // Clearing the pointer sends later messages to default handling, since the struct may be freed
    // after this.
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// Registers the class once. A failed registration leaves the flag unset, so the next call tries
// again. The name is returned either way, and CreateWindowExW then fails if the class does not
// exist.
const wchar_t* ViewWindowClass() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ViewWindowProc;
    windowClass.hInstance = ThisModule();
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kViewClassName;
    registered = ::RegisterClassW(&windowClass) != 0;
  }
  return kViewClassName;
}

// The view starts as a child of the message-only parent until its host adopts it.
std::unique_ptr<VeltrixDesktopView> CreateView(int width, int height, VeltrixDesktopEngine* engine) {
  auto view = std::make_unique<VeltrixDesktopView>();
  view->engine = engine;
  // Negative sizes are clamped, so a width of -5 becomes 0. The view pointer is the creation
  // parameter that ViewWindowProc stores. On failure the struct is freed when this returns null.
  view->window = ::CreateWindowExW(0, ViewWindowClass(), L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                                   0, 0, std::max(width, 0), std::max(height, 0), HWND_MESSAGE,
                                   nullptr, ThisModule(), view.get());
  if (view->window == nullptr) return nullptr;
  return view;
}

void RecordPluginEvent(std::string event) { Testing().pluginEvents.push_back(std::move(event)); }

}  // namespace

extern "C" {

// Returns null for null properties, any null path, a negative argc, or a positive argc with a null
// argv. Otherwise the caller owns the engine until a view controller takes it over or it is
// destroyed.
VeltrixDesktopEngineRef VeltrixDesktopEngineCreate(const VeltrixDesktopEngineProperties* properties) {
  if (properties == nullptr || properties->assets_path == nullptr ||
      properties->icu_data_path == nullptr || properties->app_library_path == nullptr ||
      properties->entry_point_argc < 0 ||
      (properties->entry_point_argc > 0 && properties->entry_point_argv == nullptr)) {
    return nullptr;
  }
  auto engine = std::make_unique<VeltrixDesktopEngine>();
  engine->assetsPath = properties->assets_path;
  engine->icuDataPath = properties->icu_data_path;
  engine->appLibraryPath = properties->app_library_path;
  if (properties->entry_point != nullptr) engine->entryPoint = properties->entry_point;
  engine->argumentArrayGiven = properties->entry_point_argv != nullptr;
  for (int i = 0; i < properties->entry_point_argc; ++i) {
    const char* argument = properties->entry_point_argv[i];
    // Null entries become empty strings: argc 2 with {"-v", null} stores "-v" and "".
    engine->arguments.emplace_back(argument != nullptr ? argument : "");
  }
  return engine.release();
}

// The destructor frees the application library if one was loaded.
void VeltrixDesktopEngineDestroy(VeltrixDesktopEngineRef engine) { delete engine; }

VeltrixDesktopViewControllerRef VeltrixDesktopViewControllerCreate(int width, int height,
                                                                   VeltrixDesktopEngineRef engine) {
  // Owned from the first line, so every early return below deletes the engine, as the header tells
  // callers.
  std::unique_ptr<VeltrixDesktopEngine> owned(engine);
  if (!owned || !RunApplication(*owned)) return nullptr;
  std::unique_ptr<VeltrixDesktopView> view = CreateView(width, height, owned.get());
  if (!view) return nullptr;
  LiveViews().push_back(view.get());
  auto* controller = new VeltrixDesktopViewController;
  controller->engine = std::move(owned);
  controller->view = std::move(view);
  return controller;
}

void VeltrixDesktopViewControllerDestroy(VeltrixDesktopViewControllerRef controller) {
  if (controller == nullptr) return;
  std::vector<VeltrixDesktopView*>& views = LiveViews();
  // Removed from the live list before deletion so that releasing held frames never posts to a view
  // that is gone.
  views.erase(std::remove(views.begin(), views.end(), controller->view.get()), views.end());
  delete controller;
}

VeltrixDesktopViewRef VeltrixDesktopViewControllerGetView(VeltrixDesktopViewControllerRef controller) {
  return controller != nullptr ? controller->view.get() : nullptr;
}

// Posts a draw request rather than drawing. The frame, and any next-frame callback set just
// before, comes when the thread next dispatches messages.
void VeltrixDesktopViewControllerForceRedraw(VeltrixDesktopViewControllerRef controller) {
  if (controller == nullptr || !controller->view) return;
  ::PostMessageW(controller->view->window, kDrawFrameMessage, 0, 0);
}

// Consumes a message only when a test has set one and this message matches it. The window and
// parameters are ignored, and *result is untouched when false is returned.
bool VeltrixDesktopViewControllerHandleTopLevelWindowProc(VeltrixDesktopViewControllerRef controller,
                                                          HWND, UINT message, WPARAM, LPARAM,
                                                          LRESULT* result) {
  const TestingState& testing = Testing();
  if (controller == nullptr || result == nullptr || testing.consumedMessage == 0 ||
      message != testing.consumedMessage) {
    return false;
  }
  *result = testing.consumedResult;
  return true;
}

HWND VeltrixDesktopViewGetHWND(VeltrixDesktopViewRef view) {
  return view != nullptr ? view->window : nullptr;
}

VeltrixDesktopPluginRegistrarRef VeltrixDesktopEngineGetPluginRegistrar(VeltrixDesktopEngineRef engine,
                                                                        const char* plugin_name) {
  if (engine == nullptr || plugin_name == nullptr) return nullptr;
  RecordPluginEvent(std::string("lookup ") + plugin_name);
  // operator[] makes an empty slot on the first lookup of a name, and the next line fills it.
  // Later lookups return the same registrar. Every call records a lookup event, repeated lookups
  // included.
  std::unique_ptr<VeltrixDesktopPluginRegistrar>& registrar = engine->registrars[plugin_name];
  if (!registrar) registrar.reset(new VeltrixDesktopPluginRegistrar{plugin_name});
  return registrar.get();
}

// A null callback clears the slot. A new callback replaces any pending one without running it.
void VeltrixDesktopEngineSetNextFrameCallback(VeltrixDesktopEngineRef engine,
                                              VeltrixVoidCallback callback, void* user_data) {
  if (engine == nullptr) return;
  engine->nextFrameCallback = callback;
  engine->nextFrameUserData = user_data;
}

void VeltrixDesktopEngineReloadSystemFonts(VeltrixDesktopEngineRef engine) {
  if (engine != nullptr) ++Testing().fontReloads;
}

void VeltrixDesktopPluginRegistrarClaimChannel(VeltrixDesktopPluginRegistrarRef registrar,
                                               const char* channel) {
  if (registrar == nullptr || channel == nullptr) return;
  RecordPluginEvent(registrar->pluginName + " claims " + channel);
}

void VeltrixDesktopResyncOutputStreams(void) {
  // This library carries its own C++ runtime, whose streams must follow the reopened C ones.
  std::ios::sync_with_stdio(true);
}

UINT VeltrixDesktopGetDpiForMonitor(HMONITOR monitor) {
  if (Testing().monitorDpi != 0) return Testing().monitorDpi;

  using GetDpiForMonitorProc = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  // shcore.dll is loaded from the system folder and the function looked up once, on the first
  // call. A static local's initialiser runs only once.
  static const GetDpiForMonitorProc getDpiForMonitor = [] {
    HMODULE shcore = ::LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return shcore != nullptr ? LookUp<GetDpiForMonitorProc>(shcore, "GetDpiForMonitor") : nullptr;
  }();
  if (getDpiForMonitor != nullptr) {
    // 0 asks for the effective DPI, which follows the user's display scaling. Only the horizontal
    // value is used.
    constexpr int kEffectiveDpi = 0;
    UINT dpiX = 0;
    UINT dpiY = 0;
    if (SUCCEEDED(getDpiForMonitor(monitor, kEffectiveDpi, &dpiX, &dpiY)) && dpiX != 0) return dpiX;
  }
  // Falls back to the screen's DPI, and to 96 when even that cannot be read. At 150 % scaling this
  // gives 144.
  HDC screen = ::GetDC(nullptr);
  const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// Replaces the whole state. Unlike releasing held frames, this posts nothing, and views keep any
// framePending flag they had.
void VeltrixDesktopTestingReset(void) { Testing() = TestingState{}; }

void VeltrixDesktopTestingSetMonitorDpi(UINT dpi) { Testing().monitorDpi = dpi; }

// Releasing the hold posts one draw request to each live view with a frame pending, and each view
// clears its flag when it draws. Holding only sets the flag.
void VeltrixDesktopTestingHoldFrames(bool held) {
  Testing().framesHeld = held;
  if (held) return;
  for (VeltrixDesktopView* view : LiveViews()) {
    if (view->framePending) ::PostMessageW(view->window, kDrawFrameMessage, 0, 0);
  }
}

void VeltrixDesktopTestingRequestFrame(HWND view) { ::PostMessageW(view, kDrawFrameMessage, 0, 0); }

unsigned VeltrixDesktopTestingFramesDrawn(void) { return Testing().framesDrawn; }

void VeltrixDesktopTestingConsumeMessage(UINT message, LRESULT result) {
  Testing().consumedMessage = message;
  Testing().consumedResult = result;
}

unsigned VeltrixDesktopTestingFontReloads(void) { return Testing().fontReloads; }

size_t VeltrixDesktopTestingPluginEvents(char* buffer, size_t size) {
  std::string text;
  for (const std::string& event : Testing().pluginEvents) text += event + "\n";
  if (buffer != nullptr && size > 0) {
    // With events "lookup A" and "A claims x", the text is 20 characters. A size of 8 writes
    // "lookup " and a terminator and returns 20, so a null buffer gives the size to allocate, plus
    // one.
    const size_t copied = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
  }
  return text.size();
}

}  // extern "C"
