// SPDX-License-Identifier: MIT
// The X11 headers the editor tests use, XTest among them, all at once: Xlib defines `Bool`
// as a macro, which would rename the parameter kind of that name, so it is taken back once
// they are read.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#undef Bool
