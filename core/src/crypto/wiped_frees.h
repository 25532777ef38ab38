#pragma once
// Wiping the heap blocks that the module frees while it works with a secret: the copies that
// parsing, rewriting, hashing and sealing a secret make in strings, vectors and documents go
// back to the allocator with nothing of the secret left in them.

namespace zelvor::crypto {

// While an instance made with `on` true lives, every block the module's own code frees on the
// calling thread is overwritten first (at memset's speed). Instances nest.
class WipeFreedBlocks {
public:
    explicit WipeFreedBlocks(bool on);
    ~WipeFreedBlocks();
    WipeFreedBlocks(const WipeFreedBlocks&) = delete;
    WipeFreedBlocks& operator=(const WipeFreedBlocks&) = delete;

private:
    bool was_;
};

}  // namespace zelvor::crypto
