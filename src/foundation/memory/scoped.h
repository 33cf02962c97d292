#pragma once

#include "foundation/memory/environment.h"

namespace tvk {

// An object that is constructed for one scope and destructed at its end:
//
//   using ScopedThing = tvk::Scoped<tvk_Thing, tvk_construct_Thing, tvk_destruct_Thing>;
template <typename Object, auto Construct, auto Destruct>
struct Scoped : Object {
  explicit Scoped(tvk_Environment* environment) : constructed(Construct(this, environment)) {}
  ~Scoped() { Destruct(this); }
  Scoped(const Scoped&) = delete;
  Scoped& operator=(const Scoped&) = delete;

  const tvk_Result constructed;  // only a constructor that allocates can fail
};

}  // namespace tvk
