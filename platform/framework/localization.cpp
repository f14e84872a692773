/*
 * Holds the language code in one function-local static and stores new codes without checking them.
 */
#include "platform/framework/localization.h"

namespace platform::Localization {
namespace {
int& Code() {
    static int code = kNotChosen;
    return code;
}
}  // namespace
int Language() { return Code(); }
void SetLanguage(int code) { Code() = code; }
}  // namespace platform::Localization
