#pragma once
// Names<E>: the texts by which the enumeration E crosses the module's boundary. The argument
// converters read a caller's name with `what`, `expected` and `parse`; the result converters and
// the repr formats write a value as `name`. The specialisations are in named_kinds.h.
namespace zelvor::py {

template <class E>
struct Names;

}  // namespace zelvor::py
