/*
 * Builds and raises the module's Python exceptions. Each raiser sets a Python exception and then
 * throws ErrorAlreadySet, which the call frame turns into a NULL return.
 * set_error_from_current_exception maps any other C++ exception in flight onto a Python one.
 * Interrupts, meaning exceptions that are not Exception subclasses, are passed through untouched
 * by every converter.
 */
#include "raising.h"

#include <cxxabi.h>

#include <new>

#include "panic.h"
#include "text/text.h"

namespace zelvor::py {

Ref not_instance_text(PyObject* o, const char* target, const char* prefix) {
    // None gets its own wording, without "object".
    if (o == Py_None) return Ref(PyUnicode_FromFormat("%s'None' is not an instance of '%s'", prefix, target));
    // The type's qualified name is used. For a dict with target "list" the text reads "'dict'
    // object is not an instance of 'list'".
    Ref name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(o)), "__qualname__"));
    if (!name) return name;
    return Ref(PyUnicode_FromFormat("%s'%S' object is not an instance of '%s'", prefix, name.get(), target));
}

void raise_not_instance(PyObject* o, const char* target) {
    Ref message = not_instance_text(o, target);
    // When the text could not be built, the exception raised while building it stays set and is
    // the one raised.
    if (message) PyErr_SetObject(PyExc_TypeError, message.get());
    throw ErrorAlreadySet{};
}

void raise_unexpected_type(PyObject* o, const char* target) {
    Ref message = not_instance_text(o, target, "unexpected type: ");
    // replace_with_value_error never returns, so the next line runs only with a message.
    if (!message) replace_with_value_error();
    PyErr_SetObject(PyExc_ValueError, message.get());
    throw ErrorAlreadySet{};
}

void raise_value_error(const std::string& message) {
    PyErr_SetString(PyExc_ValueError, message.c_str());
    throw ErrorAlreadySet{};
}

void raise_core_error(const Error& e) { raise_value_error(e.display()); }

void raise_unknown_name(const char* what, std::string_view name, const char* expected) {
    raise_value_error(std::string("unknown ") + what + ": " + text::debug_quote(name) + " (expected " + expected + ")");
}

void raise_if_interrupt() {
    PyObject* type = PyErr_Occurred();
    // With no exception set, this returns. KeyboardInterrupt does not match Exception, so it stays
    // set and is thrown out unchanged.
    if (type != nullptr && !PyErr_GivenExceptionMatches(type, PyExc_Exception)) throw ErrorAlreadySet{};
}

void replace_with_value_error() {
    // Raising an empty ValueError here would hide a broken reader, so a missing exception is
    // treated as an internal failure.
    if (PyErr_Occurred() == nullptr) ZELVOR_INTERNAL_FAILURE("a reader failed without a Python exception");
    raise_if_interrupt();
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    // Normalising makes `value` an exception instance, so str() gives its message.
    PyErr_NormalizeException(&type, &value, &tb);
    // The fetched triple is owned here and dropped once the ValueError replaces it.
    Ref owned_type(type), owned_value(value), owned_tb(tb);
    Ref name(PyObject_GetAttrString(type, "__qualname__"));
    // If the name cannot be read, or is not a str, a fixed placeholder is used. An interrupt
    // raised on the way still escapes.
    if (!name || !PyUnicode_Check(name.get())) {
        clear_unless_interrupt();
        name = check(PyUnicode_FromString("<unknown exception type>"));
    }
    Ref text(value ? PyObject_Str(value) : nullptr);
    if (!text) clear_unless_interrupt();
    Ref message(text ? PyUnicode_FromFormat("%U: %U", name.get(), text.get())
                     : PyUnicode_FromFormat("%U: <exception str() failed>", name.get()));
    // If formatting fails, that failure is the exception left set.
    if (message) PyErr_SetObject(PyExc_ValueError, message.get());
    throw ErrorAlreadySet{};
}

void add_processing_note(const char* param) {
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return;  // an interrupt is raised untouched
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    // Notes are looked up as an attribute at run time, because the module is built against the 3.9
    // ABI.
    if (value != nullptr && PyObject_HasAttrString(value, "add_note")) {
        Ref note(PyUnicode_FromFormat("while processing '%s'", param));
        Ref done(note ? PyObject_CallMethod(value, "add_note", "O", note.get()) : nullptr);
        if (!done) PyErr_Clear();  // the exception is raised unchanged
    }
    // The traceback is attached to the normalised value before the triple is restored.
    if (tb != nullptr && value != nullptr) PyException_SetTraceback(value, tb);
    PyErr_Restore(type, value, tb);
}

ZELVOR_CATCHES_FORCED_UNWIND void set_error_from_current_exception() {
    try {
        // Rethrowing lets the handlers below dispatch on the type of the exception in flight.
        // std::bad_alloc is a std::exception, so its handler has to come before the generic one.
        throw;
    } catch (const abi::__forced_unwind&) {
        throw;  // the thread is being ended: nothing may be raised
    } catch (const ErrorAlreadySet&) {
    } catch (const InternalError& e) {
        // InternalError carries its own source location into the panic report.
        raise_panic(e.what(), e.file(), e.line());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        raise_panic(e.what(), __FILE__, __LINE__);
    } catch (...) {
        raise_panic("", __FILE__, __LINE__);
    }
}

}  // namespace zelvor::py
