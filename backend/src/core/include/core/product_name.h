#pragma once

#include "core/translation.h"

namespace orvane {

// The product's name as people read it, marked for translation: tr(kProductNameText) is "Quenra Token
// Desktop" in English and build_settings::kProductName ("Quenra Token 桌面端") in Chinese.
inline constexpr const char* kProductNameText = tr_noop("Quenra Token Desktop");

}  // namespace orvane
