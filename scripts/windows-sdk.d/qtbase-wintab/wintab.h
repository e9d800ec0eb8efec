/* Debian's qtbase tarball leaves out src/3rdparty/wintab, whose wintab.h and
   pktdef.h the windows platform plugin includes. Wine's LGPL headers
   (libwine-dev) declare the same Wintab API; this wrapper supplies what they
   take from Wine's own windows.h (DECL_WINELIB_TYPE_AW) and what Wacom's
   header defines for Qt (API). */
#ifndef VANTREL_SDK_WINTAB_H
#define VANTREL_SDK_WINTAB_H

#include <windows.h>

#ifndef DECL_WINELIB_TYPE_AW
#ifdef UNICODE
#define DECL_WINELIB_TYPE_AW(type) typedef type##W type;
#else
#define DECL_WINELIB_TYPE_AW(type) typedef type##A type;
#endif
#endif

#ifndef API
#define API WINAPI
#endif

#include "wine-wintab.h"

#endif
