// Test seam of the detached signer: the call that creates the signed data.
#pragma once

#include <secpkcs7.h>

using CreateSignedDataFn = SEC_PKCS7ContentInfo* (*)(CERTCertificate*, SECCertUsage,
                                                     CERTCertDBHandle*, SECOidTag, SECItem*,
                                                     SECKEYGetPasswordKey, void*);

// Replaces SEC_PKCS7CreateSignedData for the detached signer; null restores it.
void SetCreateSignedDataForTest(CreateSignedDataFn fn);
