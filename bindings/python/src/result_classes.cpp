/*
 * Expands the compile-time class table into the runtime descriptions of the result classes and
 * into each interpreter's class objects. For every row and field, field_info instantiates
 * type-erased functions that find the member in a held value, convert it for a getter, render it
 * for the repr and read it as text. class_infos builds the whole list once on first use, and only
 * then resolves each repr format against it. make_classes builds never-freed class specs from that
 * list once, and makes a fresh tuple of type objects on each call.
 */
#include "result_classes.h"

#include <deque>
#include <utility>

#include "crypto/vector_registers.h"
#include "error/error.h"
#include "repr_format.h"

namespace zelvor::py {

namespace {

template <class S, class M, M S::*Member>
const void* member_of(const void* value) {
    return &(static_cast<const S*>(value)->*Member);
}

template <class M, Read R>
PyObject* get_member(const void* member) {
    const M& m = *static_cast<const M*>(member);
    if constexpr (R == Read::SecretText) {
        PyObject* text = to_py(m.text());
        crypto::clear_vector_registers();  // the copy into the str went through them
        return text;
    } else {
        return to_py(m);
    }
}

template <class M>
void render_member(std::string& out, const void* member, ReprOp op) {
    render_value(out, *static_cast<const M*>(member), op);
}

template <class M, Read R>
std::string_view member_text(const void* member) {
    const M& m = *static_cast<const M*>(member);
    if constexpr (R == Read::SecretText) return m.text();
    else return m;
}

// The text reader of a member that is a text (or a secret read as its text), else NULL.
template <class M, Read R>
constexpr std::string_view (*text_reader())(const void*) {
    if constexpr (R == Read::SecretText || std::is_same_v<M, std::string>) return &member_text<M, R>;
    else return nullptr;
}

template <std::size_t C, std::size_t F>
FieldInfo field_info() {
    constexpr auto decl = std::get<F>(std::get<C>(classes::kTable).fields);
    using S = typename decltype(decl)::owner;
    using M = typename decltype(decl)::member_type;
    // A field read other than as is, such as a secret read as its text, gets no repr operations,
    // so no placeholder can name it.
    constexpr bool as_is = decl.read == Read::AsIs;
    return FieldInfo{decl.name,
                     &member_of<S, M, decl.member>,
                     &get_member<M, decl.read>,
                     &render_member<M>,
                     as_is ? repr_ops<M>() : 0U,
                     is_result_class<M> ? class_index<M>() : kNoClass,
                     text_reader<M, decl.read>()};
}

template <class S>
void destroy(void* value) {
    static_cast<S*>(value)->~S();
}

template <std::size_t C>
ClassInfo class_info_of() {
    constexpr auto& decl = std::get<C>(classes::kTable);
    using S = typename std::remove_cvref_t<decltype(decl)>::type;
    ClassInfo info{decl.name, decl.repr, decl.doc, decl.by_value, sizeof(S), &destroy<S>, {}, {}};
    constexpr std::size_t n = std::tuple_size_v<decltype(decl.fields)>;
    [&]<std::size_t... F>(std::index_sequence<F...>) {
        (info.fields.push_back(field_info<C, F>()), ...);
    }(std::make_index_sequence<n>{});
    // This is checked at first use rather than at compile time. Every field of a by-value class
    // needs a text reader, which only texts and secrets read as text have.
    for (const FieldInfo& f : info.fields)
        if (info.by_value && f.text == nullptr)
            ZELVOR_INTERNAL_FAILURE(std::string(info.name) + " is compared by value but holds more than texts");
    return info;
}

const std::vector<ClassInfo>& class_infos() {
    static const std::vector<ClassInfo> infos = [] {
        std::vector<ClassInfo> all;
        [&]<std::size_t... C>(std::index_sequence<C...>) {
            (all.push_back(class_info_of<C>()), ...);
        }(std::make_index_sequence<kClassCount>{});
        // Reprs are read only once every class is in the list, because a path such as
        // redaction.found needs the info of the class that its first field holds.
        for (std::size_t i = 0; i < all.size(); ++i) {
            all[i].repr = read_repr(all[i], all);
            all[i].index = i;
        }
        return all;
    }();
    return infos;
}

// A new tuple of new class objects, one per row of the table (NULL with an exception set).
PyObject* make_classes() {
    // Never destroyed: a class may outlive its interpreter's finalisation.
    static const auto* const specs = [] {
        // A deque keeps each spec at its address as more are appended, which a spec pointing into
        // itself needs; a vector could move them on growth.
        auto* all = new std::deque<ClassSpec>();  // built in place: a class spec points into itself
        for (const ClassInfo& info : class_infos()) all->emplace_back(info);
        return all;
    }();
    PyObject* classes = PyTuple_New(static_cast<Py_ssize_t>(kClassCount));
    // Py_CLEAR sets classes to NULL, which ends the loop. Releasing the tuple drops the types
    // already stored, and PyType_FromSpec's exception stays set for the caller.
    for (std::size_t i = 0; classes != nullptr && i < kClassCount; ++i) {
        PyObject* type = PyType_FromSpec((*specs)[i].spec());
        if (type == nullptr) Py_CLEAR(classes);  // a tuple of classes: its release runs no caller's code
        else PyTuple_SetItem(classes, static_cast<Py_ssize_t>(i), type);
    }
    return classes;
}

}  // namespace

const ClassInfo& class_info(std::size_t cls) { return class_infos()[cls]; }

Ref interpreter_classes() { return check(interpreter_object("zelvor_core.result_classes", make_classes)); }

}  // namespace zelvor::py
