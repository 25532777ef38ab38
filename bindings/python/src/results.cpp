/*
 * Makes new str and bytes objects from views of core data; check throws ErrorAlreadySet when the
 * interpreter cannot make one.
 */
#include "results.h"

namespace zelvor::py {

PyObject* text_to_py(std::string_view s) {
    return check(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()))).release();
}

PyObject* bytes_to_py(std::span<const std::uint8_t> b) {
    return check(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(b.data()), static_cast<Py_ssize_t>(b.size())))
        .release();
}

}  // namespace zelvor::py
