#pragma once
// The page format of a protected cabinet: every 4096-byte page carries its ciphertext in the
// usable area and, in its 48 reserved bytes, 8 bytes of authenticated metadata, a 24-byte nonce
// that is never used twice and a 16-byte tag. Page 1 keeps its Argon2id salt in bytes 0-15 and
// leaves bytes 16-23 (page size, versions, reserve) readable, so a file can be recognised before
// the key is known.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace kestrum::cabvfs {

constexpr std::size_t kPageSize = 4096;
constexpr std::size_t kReserve = 48;
constexpr std::size_t kUsable = kPageSize - kReserve;
constexpr std::size_t kMetaOffset = kUsable;            // 8 bytes
constexpr std::size_t kNonceOffset = kMetaOffset + 8;   // 24 bytes
constexpr std::size_t kTagOffset = kNonceOffset + 24;   // 16 bytes
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kKeySize = 32;

// Argon2id cost. Stored on page 1 (ops as is, memory as a power of two), so a cabinet opens with
// whatever parameters it was written with.
struct KdfParams
{
    unsigned opsLimit = 0;
    unsigned memLog2 = 0;     // memory limit is 1 << memLog2 bytes

    static KdfParams production();   // libsodium's MODERATE limits
    static KdfParams interactive();  // INTERACTIVE limits: for tests and benchmarks
    static KdfParams minimal();      // the smallest Argon2id allows: for tests only
    // Within what we spend on a file's say-so: the shipped memory at most, twice its passes.
    bool isSane() const;
};

// What page 1 says about its key before anything is decrypted.
struct Page1Header
{
    unsigned char salt[kSaltSize];
    KdfParams kdf;
    unsigned char keyCheck[3];
};

// Reads the readable parts of a raw page 1; false when it is not a protected cabinet's page.
bool parsePage1(const unsigned char *raw, std::size_t size, Page1Header *out);

// The derived key of one cabinet, kept in guarded memory and wiped when the last user lets go.
class PageKey
{
public:
    // Derives the key from PASSWORD with the salt and parameters given. Throws std::bad_alloc
    // when Argon2id cannot get its memory.
    static std::shared_ptr<PageKey> derive(const std::string &password, const unsigned char *salt,
                                           const KdfParams &kdf);
    // A fresh random salt for a new protection.
    static std::shared_ptr<PageKey> deriveNew(const std::string &password, const KdfParams &kdf);
    ~PageKey();
    PageKey(const PageKey &) = delete;
    PageKey &operator=(const PageKey &) = delete;

    const unsigned char *salt() const { return m_salt; }
    const KdfParams &kdf() const { return m_kdf; }
    bool matches(const Page1Header &header) const;

    // RAW and PLAIN are whole pages. Encryption never fails; decryption returns false when the
    // page does not authenticate. PLAIN may equal RAW for decryption. Decrypted pages come back
    // with zeroed reserve bytes, which is what SQLite's own checksums expect.
    void encrypt(const unsigned char *plain, unsigned char *raw, std::uint32_t pgno) const;
    bool decrypt(const unsigned char *raw, unsigned char *plain, std::uint32_t pgno) const;

private:
    PageKey() = default;
    void fillMeta(unsigned char *meta, std::uint32_t pgno) const;
    void nextNonce(unsigned char *nonce) const;

    unsigned char *m_key = nullptr;     // sodium_malloc'd
    unsigned char m_salt[kSaltSize] = {};
    unsigned char m_check[3] = {};
    KdfParams m_kdf;
    // Nonces: a random prefix of this key object (renewed in a forked child) and a counter, so no
    // two writes share one without a system call per page.
    mutable std::mutex m_nonceMutex;
    mutable unsigned char m_noncePrefix[16] = {};
    mutable std::uint64_t m_nonceCounter = 0;
    mutable unsigned m_nonceGeneration = ~0u;
};

// Whether a plaintext page 1 has the page size and reserve this format needs.
bool page1LayoutFits(const unsigned char *plain);

} // namespace kestrum::cabvfs
