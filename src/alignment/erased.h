#pragma once

#include "tarvek/result.h"

namespace tvk {

// Lets a function on a typed object fill a slot of an operation table, which passes the object as void*:
//   .solve = Erased<tvk_Thing_solve>::call
// Casting the function pointer instead would be undefined.
template <auto kFunction>
class Erased {
 public:
  template <typename... Arguments>
  static tvk_Result call(Arguments... arguments) {
    return kFunction(typed(arguments)...);
  }

 private:
  template <typename Void>
  struct AnyObject {
    Void* address;

    template <typename Object>
    operator Object*() const {
      return static_cast<Object*>(address);
    }
  };

  static AnyObject<void> typed(void* address) { return {address}; }
  static AnyObject<const void> typed(const void* address) { return {address}; }
  template <typename Value>
  static Value typed(Value value) {
    return value;
  }
};

}  // namespace tvk
