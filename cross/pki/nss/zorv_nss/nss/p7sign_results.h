// Result codes of p7sign's signers, apart from 0, -1 and NSS's own error
// codes; the client's callers of the signers test some of them.
#pragma once

// Results of the signers besides 0, -1 and NSS's own error codes.
enum P7SignResult : int {
    P7SIGN_DOES_NOT_FIT = -7,
    // Detached signatures.
    P7SIGN_DETACHED_NO_DATA = -101,
    P7SIGN_DETACHED_NO_DIGEST_ITEM = -102,
    P7SIGN_DETACHED_NO_DIGEST_CONTEXT = -103,
    P7SIGN_DETACHED_NO_SIGNED_DATA = -104,
    P7SIGN_DETACHED_NO_CHAIN = -105,
    P7SIGN_DETACHED_SIGNING_FAILED = -106,
    // Signatures carrying their content.
    P7SIGN_ATTACHED_NO_DATA = -201,
    P7SIGN_ATTACHED_NO_SIGNED_DATA = -202,
    P7SIGN_ATTACHED_NO_CONTENT = -203,
    P7SIGN_ATTACHED_NO_CHAIN = -204,
    P7SIGN_ATTACHED_ENCODING_FAILED = -205,
};
