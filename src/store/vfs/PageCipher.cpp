/*
 * Seals each 4096-byte page with XChaCha20-Poly1305 under a key that Argon2id derives from a
 * password, and opens it again. The associated data binds every page to its page number and
 * metadata, and page 1 also to its salt and readable header bytes. Page 1 stores the salt, the KDF
 * parameters and a 3-byte key check, so parsePage1 followed by matches can refuse a wrong password
 * before any page is decrypted. Nonces are a random 16-byte prefix per key object plus a 64-bit
 * counter; a fork-generation number renews the prefix in a forked child.
 */
#include "PageCipher.h"

#include <atomic>
#include <cstring>
#include <new>
#include <pthread.h>
#include <sodium.h>

namespace kestrum::cabvfs {

namespace {

constexpr unsigned char kMagic[2] = {'K', 'c'};
constexpr unsigned char kFormatVersion = 1;
// Every page other than page 1 carries these fixed 8 bytes, and decrypt compares them byte for
// byte.
constexpr unsigned char kOtherPageMeta[8] = {'K', 'p', kFormatVersion, 0, 0, 0, 0, 0};
constexpr char kSqliteHeader[16] = "SQLite format 3";
constexpr char kCheckText[] = "kestrum cabinet key check";

// Gives the smallest n with 2^n >= v, so a non-power of two rounds up: v = 4096 gives 12 and v = 3
// gives 2.
unsigned log2Exact(std::size_t v)
{
    unsigned n = 0;
    while ((std::size_t(1) << n) < v)
        ++n;
    return n;
}

void putLe32(unsigned char *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Page number, metadata and, on page 1, the salt and readable header bytes: a page cannot be
// moved, and the header cannot be edited, without failing authentication.
std::size_t buildAd(unsigned char *ad, const unsigned char *raw, std::uint32_t pgno)
{
    // The layout is 4 bytes of page number, then the 8 metadata bytes (12 in all), then on page 1
    // only its raw bytes 0-23. That makes 36 bytes, the size of the callers' ad arrays.
    putLe32(ad, pgno);
    std::memcpy(ad + 4, raw + kMetaOffset, 8);
    if (pgno != 1)
        return 12;
    std::memcpy(ad + 12, raw, 24);
    return 36;
}

// Bumped in every forked child, whose key objects must not go on with their parent's nonces.
std::atomic<unsigned> g_forkGeneration{0};

unsigned forkGeneration()
{
    static std::once_flag once;
    // The child-side handler is installed once per process. The counter is atomic, so nextNonce
    // can read it outside its mutex.
    std::call_once(once, [] { pthread_atfork(nullptr, nullptr, [] { ++g_forkGeneration; }); });
    return g_forkGeneration.load();
}

} // namespace

KdfParams KdfParams::production()
{
    return {unsigned(crypto_pwhash_OPSLIMIT_MODERATE), log2Exact(crypto_pwhash_MEMLIMIT_MODERATE)};
}

KdfParams KdfParams::interactive()
{
    return {unsigned(crypto_pwhash_OPSLIMIT_INTERACTIVE), log2Exact(crypto_pwhash_MEMLIMIT_INTERACTIVE)};
}

KdfParams KdfParams::minimal()
{
    return {unsigned(crypto_pwhash_argon2id_OPSLIMIT_MIN), log2Exact(crypto_pwhash_argon2id_MEMLIMIT_MIN)};
}

bool KdfParams::isSane() const
{
    // A crafted file must not make the password prompt spend seconds or gigabytes before it can
    // be refused: no more memory than the shipped cost, at most twice its passes.
    const KdfParams shipped = production();
    // Checking memLog2 against the width of size_t keeps the shifts here and in derive from
    // overflowing.
    return opsLimit >= crypto_pwhash_argon2id_OPSLIMIT_MIN && opsLimit <= 2 * shipped.opsLimit
        && memLog2 < 8 * sizeof(std::size_t)
        && (std::size_t(1) << memLog2) >= crypto_pwhash_argon2id_MEMLIMIT_MIN && memLog2 <= shipped.memLog2;
}

bool parsePage1(const unsigned char *raw, std::size_t size, Page1Header *out)
{
    if (size < kPageSize)
        return false;
    // Page size 4096 (big-endian 0x1000), reserve 48 and our magic in the metadata.
    if (raw[16] != 0x10 || raw[17] != 0x00 || raw[20] != kReserve)
        return false;
    const unsigned char *meta = raw + kMetaOffset;
    if (std::memcmp(meta, kMagic, 2) != 0 || meta[2] != kFormatVersion)
        return false;
    std::memcpy(out->salt, raw, kSaltSize);
    // fillMeta writes these two parameters as single bytes, so each round-trips only while it is
    // at most 255.
    out->kdf.opsLimit = meta[3];
    out->kdf.memLog2 = meta[4];
    std::memcpy(out->keyCheck, meta + 5, 3);
    return true;
}

bool page1LayoutFits(const unsigned char *plain)
{
    return plain[16] == 0x10 && plain[17] == 0x00 && plain[20] == kReserve;
}

std::shared_ptr<PageKey> PageKey::derive(const std::string &password, const unsigned char *salt,
                                         const KdfParams &kdf)
{
    if (sodium_init() < 0)
        throw std::bad_alloc();
    // Called before any nonce is drawn, so the fork handler is already in place.
    forkGeneration();   // watch for forks from now on
    std::shared_ptr<PageKey> key(new PageKey);
    key->m_key = static_cast<unsigned char *>(sodium_malloc(kKeySize));
    if (!key->m_key)
        throw std::bad_alloc();
    std::memcpy(key->m_salt, salt, kSaltSize);
    key->m_kdf = kdf;
    if (crypto_pwhash(key->m_key, kKeySize, password.data(), password.size(), salt, kdf.opsLimit,
                      std::size_t(1) << kdf.memLog2, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::bad_alloc();
    unsigned char check[crypto_generichash_BYTES];
    // A keyed BLAKE2b of fixed text. Only 3 bytes are kept on page 1, so about one wrong key in
    // 16,777,216 still passes matches and is then caught by page authentication.
    crypto_generichash(check, sizeof check, reinterpret_cast<const unsigned char *>(kCheckText),
                       sizeof kCheckText - 1, key->m_key, kKeySize);
    std::memcpy(key->m_check, check, 3);
    sodium_memzero(check, sizeof check);
    // The key is read-only from here on, and any later write to it faults.
    sodium_mprotect_readonly(key->m_key);
    return key;
}

std::shared_ptr<PageKey> PageKey::deriveNew(const std::string &password, const KdfParams &kdf)
{
    if (sodium_init() < 0)
        throw std::bad_alloc();
    unsigned char salt[kSaltSize];
    randombytes_buf(salt, sizeof salt);
    return derive(password, salt, kdf);
}

PageKey::~PageKey()
{
    if (m_key)
        sodium_free(m_key);   // wipes before it frees
}

bool PageKey::matches(const Page1Header &header) const
{
    return std::memcmp(header.salt, m_salt, kSaltSize) == 0 && header.kdf.opsLimit == m_kdf.opsLimit
        && header.kdf.memLog2 == m_kdf.memLog2 && std::memcmp(header.keyCheck, m_check, 3) == 0;
}

void PageKey::fillMeta(unsigned char *meta, std::uint32_t pgno) const
{
    if (pgno != 1) {
        std::memcpy(meta, kOtherPageMeta, 8);
        return;
    }
    meta[0] = kMagic[0];
    meta[1] = kMagic[1];
    meta[2] = kFormatVersion;
    meta[3] = static_cast<unsigned char>(m_kdf.opsLimit);
    meta[4] = static_cast<unsigned char>(m_kdf.memLog2);
    std::memcpy(meta + 5, m_check, 3);
}

void PageKey::nextNonce(unsigned char *nonce) const
{
    // m_nonceGeneration starts at ~0u, so the first call always draws a fresh prefix.
    const unsigned generation = forkGeneration();
    std::lock_guard<std::mutex> lock(m_nonceMutex);
    if (generation != m_nonceGeneration) {
        randombytes_buf(m_noncePrefix, sizeof m_noncePrefix);
        m_nonceCounter = 0;
        m_nonceGeneration = generation;
    }
    std::memcpy(nonce, m_noncePrefix, sizeof m_noncePrefix);
    // The counter fills nonce bytes 16-23 little-endian, after the 16-byte prefix.
    const std::uint64_t n = m_nonceCounter++;
    for (int i = 0; i < 8; ++i)
        nonce[16 + i] = static_cast<unsigned char>(n >> (8 * i));
}

void PageKey::encrypt(const unsigned char *plain, unsigned char *raw, std::uint32_t pgno) const
{
    std::size_t start = 0;
    if (pgno == 1) {
        // The salt replaces SQLite's header string. Bytes 16-23 stay in the clear, and encryption
        // starts at byte 24.
        std::memcpy(raw, m_salt, kSaltSize);
        std::memcpy(raw + 16, plain + 16, 8);
        start = 24;
    }
    fillMeta(raw + kMetaOffset, pgno);
    nextNonce(raw + kNonceOffset);
    unsigned char ad[36];
    // This must come after the metadata, the nonce and page 1's clear bytes are in raw, because
    // buildAd reads them from there.
    const std::size_t adLen = buildAd(ad, raw, pgno);
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached(raw + start, raw + kTagOffset, nullptr, plain + start,
                                                        kUsable - start, ad, adLen, nullptr,
                                                        raw + kNonceOffset, m_key);
}

bool PageKey::decrypt(const unsigned char *raw, unsigned char *plain, std::uint32_t pgno) const
{
    unsigned char meta[8];
    // Rebuilding the expected metadata refuses a page written with other KDF parameters, another
    // key check or the wrong page kind before the AEAD call.
    fillMeta(meta, pgno);
    if (std::memcmp(meta, raw + kMetaOffset, 8) != 0)
        return false;
    unsigned char ad[36];
    const std::size_t adLen = buildAd(ad, raw, pgno);
    const std::size_t start = pgno == 1 ? 24 : 0;
    unsigned char header[8];
    // Bytes 16-23 are stored unencrypted, so they are taken from raw; the salt in bytes 0-15 gives
    // way to the SQLite header string.
    std::memcpy(header, raw + 16, 8);
    if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(plain + start, nullptr, raw + start,
                                                            kUsable - start, raw + kTagOffset, ad, adLen,
                                                            raw + kNonceOffset, m_key) != 0)
        return false;
    if (pgno == 1) {
        std::memcpy(plain, kSqliteHeader, 16);
        std::memcpy(plain + 16, header, 8);
    }
    // In-place decryption leaves the metadata, nonce and tag in the reserve, so they are cleared
    // here.
    std::memset(plain + kUsable, 0, kReserve);
    return true;
}

} // namespace kestrum::cabvfs
