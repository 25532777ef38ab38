/*
 * Publishes the module's constant attributes: texts, integers and lists of texts, taken from core
 * headers and from the ZELVOR_DEFAULT_* values. Each value becomes a new Python object, wrapped in
 * a Ref, and is added with add_name in the order written. A list that arrives as one comma-joined
 * C string is first cut by split_list and then built into a list of str by text_list.
 */
#include "constants.h"

#include <string>
#include <string_view>
#include <vector>

#include "chain_memory_ops/chain_memory_ops.h"
#include "chain_memory_queries/chain_memory_queries.h"
#include "crypto_ecies/ecies.h"
#include "memory_classifier/memory_classifier.h"
#include "memory_scan/memory_scan.h"
#include "published_names.h"
#include "results.h"
#include "signing/sign_op.h"

namespace zelvor::py {

namespace {

// Cuts at every comma without trimming, so empty pieces are kept: "a,b" gives "a" and "b", "a,,b"
// gives three items with an empty middle one, and an empty input gives one empty string.
std::vector<std::string> split_list(const char* joined) {
    std::vector<std::string> out;
    std::string s(joined);
    std::size_t start = 0;
    // Testing with <= rather than < takes the piece after the last comma even when it is empty;
    // for "a," the second pass runs with start == 2 == size and adds "".
    while (start <= s.size()) {
        std::size_t end = s.find(',', start);
        if (end == std::string::npos) end = s.size();
        out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Any failed conversion or append throws with the Python error set, and the new list is handed to
// the caller only by the release() at the end.
PyObject* text_list(const std::vector<std::string>& items) {
    Ref list = check(PyList_New(0));
    for (const auto& item : items) {
        Ref s = check(PyUnicode_FromStringAndSize(item.data(), static_cast<Py_ssize_t>(item.size())));
        // PyList_Append takes its own reference, so the str's Ref can drop its reference at the
        // end of each pass while the list keeps the item.
        if (PyList_Append(list.get(), s.get()) < 0) throw ErrorAlreadySet{};
    }
    return list.release();
}

}  // namespace

void add_constants(PyObject* module) {
    auto text = [](std::string_view s) { return Ref(text_to_py(s)); };
    // PyLong_FromLong takes a long, which is why the length constants below are cast before they
    // are passed.
    auto integer = [](long v) { return check(PyLong_FromLong(v)); };
    auto list = [](const std::vector<std::string>& items) { return Ref(text_list(items)); };
    add_name(module, "DEFAULT_BLOCKCHAIN_RID", text(ZELVOR_DEFAULT_BLOCKCHAIN_RID));
    add_name(module, "DEFAULT_PRIVATE_BLOCKCHAIN_RID", text(ZELVOR_DEFAULT_PRIVATE_BLOCKCHAIN_RID));
    add_name(module, "DEFAULT_ENDPOINT", text(ZELVOR_DEFAULT_ENDPOINT));
    // Each split piece becomes one list item, so an empty default gives a list holding a single
    // empty str, not an empty list.
    add_name(module, "DEFAULT_KAVRONA_NODE_URLS", list(split_list(ZELVOR_DEFAULT_KAVRONA_NODE_URLS)));
    add_name(module, "DEFAULT_PRIVATE_NODE_URLS", list(split_list(ZELVOR_DEFAULT_PRIVATE_NODE_URLS)));
    // New lists of new str objects: changing them leaves the tables the classifiers use alone.
    add_name(module, "DEFAULT_MEMORY_WRITE_TOOL_NAMES", list(memory_classifier::default_memory_write_tool_names()));
    add_name(module, "DEFAULT_MEMORY_PATH_PATTERNS", list(memory_classifier::default_memory_path_patterns()));
    add_name(module, "DEFAULT_MEMORY_READ_TOOL_NAMES", list(memory_classifier::default_memory_read_tool_names()));
    add_name(module, "MEMORY_SCAN_CONTEXT", text(memory_scan::MEMORY_SCAN_CONTEXT));
    add_name(module, "ECIES_FORMAT_VERSION", integer(crypto_ecies::kFormatVersion));
    add_name(module, "OP_ADD_AGENT_MEMORY", text(chain_memory_ops::kOpAddAgentMemory));
    add_name(module, "OP_ROLLBACK_AGENT_MEMORY", text(chain_memory_ops::kOpRollbackAgentMemory));
    add_name(module, "OP_LOG_TOOL_CALL", text(signing::kOpLogToolCall));
    add_name(module, "QUERY_GET_ACTIVE_MEMORY_ID", text(chain_memory_queries::kQueryGetActiveMemoryId));
    add_name(module, "QUERY_GET_RECENT_AGENT_MEMORY", text(chain_memory_queries::kQueryGetRecentAgentMemory));
    add_name(module, "QUERY_GET_ACTIVE_AGENT_MEMORY", text(chain_memory_queries::kQueryGetActiveAgentMemory));
    add_name(module, "QUERY_GET_AGENT_MEMORY_HISTORY", text(chain_memory_queries::kQueryGetAgentMemoryHistory));
    add_name(module, "QUERY_GET_AGENT_MEMORY_BY_ID", text(chain_memory_queries::kQueryGetAgentMemoryById));
    add_name(module, "QUERY_GET_AGENT_MEMORY_ROLLBACK_HISTORY",
             text(chain_memory_queries::kQueryGetAgentMemoryRollbackHistory));
    add_name(module, "ARG_AGENT_PUBKEY", text(chain_memory_queries::kArgAgentPubkey));
    add_name(module, "ARG_ID", text(chain_memory_queries::kArgId));
    add_name(module, "ARG_FILE_PATH", text(chain_memory_queries::kArgFilePath));
    add_name(module, "SCORE_MIN", integer(chain_memory_ops::kScoreMin));
    add_name(module, "SCORE_MAX", integer(chain_memory_ops::kScoreMax));
    // The three length constants go through static_cast<long> to fit the integer lambda's long
    // parameter.
    add_name(module, "AGENT_PUBKEY_HEX_LEN", integer(static_cast<long>(chain_memory_ops::kAgentPubkeyHexLen)));
    add_name(module, "MEMORY_NONCE_LEN", integer(static_cast<long>(chain_memory_ops::kMemoryNonceLen)));
    add_name(module, "MAX_FILE_PATH_SIZE", integer(static_cast<long>(chain_memory_ops::kMaxFilePathSize)));
}

}  // namespace zelvor::py
