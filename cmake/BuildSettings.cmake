# Reads config/build-settings.json (shared with the page build) and generates build_settings.h.
set(ORVANE_SETTINGS_FILE "${PROJECT_SOURCE_DIR}/config/build-settings.json")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ORVANE_SETTINGS_FILE}")
file(READ "${ORVANE_SETTINGS_FILE}" _settings_json)

foreach(key productName version appIdentifier gatewayOrigin providerApiOrigin relayWsOrigin downloadPageUrl
            providerKeyPrefix devServerUrl)
  string(JSON _value GET "${_settings_json}" ${key})
  string(TOUPPER "${key}" _upper)
  set(ORVANE_SETTING_${_upper} "${_value}")
endforeach()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(_arch x86_64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(_arch aarch64)
else()
  set(_arch ${CMAKE_SYSTEM_PROCESSOR})
endif()
if(APPLE)
  set(ORVANE_TARGET_TRIPLE "${_arch}-apple-darwin" CACHE STRING "Target triple of the packaged agent")
else()
  set(ORVANE_TARGET_TRIPLE "${_arch}-unknown-linux-gnu" CACHE STRING "Target triple of the packaged agent")
endif()

configure_file("${PROJECT_SOURCE_DIR}/cmake/build_settings.h.in"
               "${PROJECT_BINARY_DIR}/generated/orvane/build_settings.h" @ONLY)
