#pragma once

// The Xft.dpi resource from the text of the X server's resources (the root window's
// RESOURCE_MANAGER property, as xrdb and desktop settings daemons write it). Pure text work, any
// thread.

#include <string_view>

// The value of the line that names Xft.dpi best in the resource manager's order of precedence
// ("Xft.dpi" over "Xft*dpi" over "*dpi", a later line of the same name over an earlier one),
// when it is a number from minDpi to maxDpi; else 0. Comments and continued lines are read as
// the resource manager reads them, but no directive is followed: an "#include" line is skipped
// and never opens the file it names. The text ends at its size or at its first zero byte.
double xftDpiFromResourceText(std::string_view text, double minDpi, double maxDpi);
