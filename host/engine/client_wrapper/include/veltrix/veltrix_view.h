#ifndef VELTRIX_VIEW_H_
#define VELTRIX_VIEW_H_

#include "veltrix/veltrix_windows.h"

// The window the engine draws the application into.
class VeltrixView {
 public:
  explicit VeltrixView(VeltrixDesktopViewRef view) : view(view) {}

  HWND GetNativeWindow() const { return VeltrixDesktopViewGetHWND(view); }

 private:
  VeltrixDesktopViewRef view;
};

#endif  // VELTRIX_VIEW_H_
