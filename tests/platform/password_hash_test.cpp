/*
 * Tests the lock password functions: a fresh hash verifies only its own password and never
 * contains it, and two hashes of the same password differ because each gets its own salt. An old
 * base64 stored value still unlocks and sets the rehash flag. Surrounding spaces around that value
 * are tolerated, while empty or damaged pbkdf2 strings never unlock.
 */
#include "platform/password_hash.h"

#include <gtest/gtest.h>

using namespace mk;

TEST(LockPassword, HashVerifiesOnlyTheSamePasswordAndIsSalted) {
    const QString h1 = HashLockPassword("abc123");
    const QString h2 = HashLockPassword("abc123");
    EXPECT_TRUE(IsLockPasswordHash(h1));
    EXPECT_NE(h1, h2);  // fresh salt each time
    bool rehash = true;
    EXPECT_TRUE(VerifyLockPassword("abc123", h1, &rehash));
    // A fresh hash needs no rehash, so Verify must write false into a flag that started out true.
    EXPECT_FALSE(rehash);
    EXPECT_FALSE(VerifyLockPassword("abc124", h1));
    EXPECT_FALSE(VerifyLockPassword("", h1));
    EXPECT_FALSE(h1.contains("abc123"));
}

TEST(LockPassword, OldBase64ValueUnlocksAndAsksForARehash) {
    struct Case { const char* password; const char* stored; bool ok; bool rehash; };
    const Case cases[] = {
        {"abc123", "YWJjMTIz", true, true},
        {"abc123", " YWJjMTIz ", true, true},
        {"abc124", "YWJjMTIz", false, false},
        {"", "", false, false},
        {"abc123", "$pbkdf2-sha256$1$AA==", false, false},        // damaged hash
        {"abc123", "$pbkdf2-sha256$x$AA==$AA==", false, false},   // bad iteration count
    };
    for (const Case& c : cases) {
        // The flag starts false for each row, so a true result can only come from Verify asking
        // for a rehash of an old value.
        bool rehash = false;
        EXPECT_EQ(VerifyLockPassword(c.password, c.stored, &rehash), c.ok) << c.stored;
        EXPECT_EQ(rehash, c.rehash) << c.stored;
    }
}
