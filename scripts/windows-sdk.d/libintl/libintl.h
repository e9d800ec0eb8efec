/* libintl for a build without native language support: every function hands
   back the text it was given (the plural form by n), so GLib and GStreamer
   link without GNU gettext. The format_arg attributes tell the compiler that
   a translated text keeps the argument's format, as GLib's
   -Werror=format-nonliteral requires. */
#ifndef VANTREL_SDK_LIBINTL_H
#define VANTREL_SDK_LIBINTL_H

#include <locale.h>

/* Windows' C library has no LC_MESSAGES; GNU libintl.h supplies it. */
#ifndef LC_MESSAGES
#define LC_MESSAGES 1729
#endif

#ifdef __cplusplus
extern "C" {
#endif

char* gettext(const char* msgid) __attribute__((format_arg(1)));
char* dgettext(const char* domain, const char* msgid) __attribute__((format_arg(2)));
char* dcgettext(const char* domain, const char* msgid, int category) __attribute__((format_arg(2)));
char* ngettext(const char* msgid, const char* msgid_plural, unsigned long n) __attribute__((format_arg(1)))
__attribute__((format_arg(2)));
char* dngettext(const char* domain, const char* msgid, const char* msgid_plural, unsigned long n)
    __attribute__((format_arg(2))) __attribute__((format_arg(3)));
char* dcngettext(const char* domain, const char* msgid, const char* msgid_plural, unsigned long n, int category)
    __attribute__((format_arg(2))) __attribute__((format_arg(3)));
char* textdomain(const char* domain);
char* bindtextdomain(const char* domain, const char* dirname);
char* bind_textdomain_codeset(const char* domain, const char* codeset);

#ifdef __cplusplus
}
#endif

#endif
