#pragma once

#include <glib-object.h>

#include <utility>

namespace orvane::platform {

// Sole owner of one GLib reference: a GObject, or a boxed or plain GLib type released by its own function
// (`Unref`). It adopts the reference it is given; to keep a borrowed object, take a reference first
// (`retain` for GObjects, the type's own ref function for boxed types). Widgets inside a container belong to
// the container and are not held this way.
template <class T, auto Unref>
class GlibHandle {
 public:
  GlibHandle() = default;
  explicit GlibHandle(T* adopted) noexcept : ptr_(adopted) {}
  GlibHandle(GlibHandle&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  GlibHandle& operator=(GlibHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.ptr_, nullptr));
    return *this;
  }
  GlibHandle(const GlibHandle&) = delete;
  GlibHandle& operator=(const GlibHandle&) = delete;
  ~GlibHandle() { reset(); }

  T* get() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // Gives the reference away (to a function that takes ownership).
  [[nodiscard]] T* release() { return std::exchange(ptr_, nullptr); }
  void reset(T* adopted = nullptr) {
    T* old = std::exchange(ptr_, adopted);
    if (old != nullptr) Unref(old);
  }

 private:
  T* ptr_ = nullptr;
};

template <class T>
using GObjectHandle = GlibHandle<T, g_object_unref>;
// Memory from g_malloc (texts returned with transfer full).
template <class T>
using GFreeHandle = GlibHandle<T, g_free>;
using BytesHandle = GlibHandle<GBytes, g_bytes_unref>;
using ErrorHandle = GlibHandle<GError, g_error_free>;
using HashTableHandle = GlibHandle<GHashTable, g_hash_table_unref>;
using VariantHandle = GlibHandle<GVariant, g_variant_unref>;

// A new reference to a borrowed GObject.
template <class T>
GObjectHandle<T> retain(T* borrowed) {
  return GObjectHandle<T>(static_cast<T*>(g_object_ref(borrowed)));
}

}  // namespace orvane::platform
