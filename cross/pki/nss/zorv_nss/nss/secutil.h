// NSS tool library: the configuration directory, error printers on streams,
// token passwords from the caller, a file or the terminal, password change
// and the SSL directory helpers. Writes only to standard output, standard
// error or a stream the caller passes.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <cert.h>
#include <pk11func.h>
#include <prtime.h>
#include <prtypes.h>
#include <seccomon.h>
#include <secoidt.h>
#include <sslt.h>

#include "basicutil.h"
#include "secpwd.h"

// Where a token password comes from (the password callback's argument).
struct secuPWData {
    enum PWSource : int32_t { PW_NONE = 0, PW_FROMFILE = 1, PW_PLAINTEXT = 2, PW_EXTERNAL = 3 };
    PWSource source;
    char* data;  // password-file path (PW_FROMFILE) or the password
};

// The process's NSS configuration directory: fixed by the first call. A
// non-empty base (at most 900 characters, one trailing "/" removed), else
// $HOME with ".netscape" appended.
char* SECU_ConfigDirectory(const char* base);

// Writes `level` indentation units of four blanks, "<prog>: <message>" and
// ": <error text>\n" (": error <code>\n" without a text) to `out`.
void SECU_PrintErrMsg(FILE* out, int level, const char* progName, const char* msg, ...)
    __attribute__((format(printf, 4, 5)));

// "<prog>: <message>: <strerror(errno)>\n" on standard error.
void SECU_PrintSystemError(const char* progName, const char* msg, ...)
    __attribute__((format(printf, 2, 3)));

// NSS's password callback (PK11_SetPasswordFunc); arg is a secuPWData or null.
char* SECU_GetModulePassword(PK11SlotInfo* slot, PRBool retry, void* arg);

// Prompts on the controlling terminal and reads a password there.
char* SECU_GetPasswordString(void* arg, char* prompt);

// The password for the token from a password file: one line for any token,
// or "token:password" lines.
char* SECU_FilePasswd(PK11SlotInfo* slot, PRBool retry, void* arg);

// Password for a token that is being given a new one: file, text, or the
// new-password dialogue on the terminal.
char* secu_InitSlotPassword(PK11SlotInfo* slot, PRBool retry, void* arg);

// Changes (or sets for the first time) the token's user password.
SECStatus SECU_ChangePW2(PK11SlotInfo* slot, char* oldPass, char* newPass, char* oldPwFile,
                         char* newPwFile);
SECStatus SECU_ChangePW(PK11SlotInfo* slot, char* passwd, char* pwFile);

// $SSL_DIR without one trailing "/"; null when unset or 1000 characters or
// longer.
char* SECU_DefaultSSLDir(void);

// dir + "/" + name (no second "/" when dir ends in one), at most 999
// characters, in a process-wide buffer.
char* SECU_AppendFilenameToDir(char* dir, char* filename);

// Whether the password callback may prompt on the controlling terminal for
// a password source of "nothing given". Off by default: the callback then
// answers with no password at once and never opens the terminal, so a
// program without a user at a terminal never blocks on a token login.
void SECU_SetTerminalPromptAllowed(bool allowed);
bool SECU_TerminalPromptAllowed(void);

// ---- Printing single values ------------------------------------------------
// The printers write to `out` at `level` (four blanks a level). A label `m`
// of null means no label; an empty label still writes its ": " separator.
// Malformed DER sets NSS error SEC_ERROR_BAD_DER and is skipped or shown as a
// hex dump; nothing here ends the process.

// The item's bytes as a string at `level`: through the printable table (or,
// with UTF-8 display on, unchanged from 0x20 up), wrapped past column 76,
// optionally in double quotes.
void secu_PrintRawStringQuotesOptional(FILE* out, const SECItem* si, const char* m, int level,
                                       PRBool quotes);

// A time ("%a %b %d %H:%M:%S %Y", GMT); with a label on a line of its own,
// without one just the text.
void secu_PrintTime(FILE* out, PRTime time, const char* m, int level);

// Integers of at most 4 bytes in decimal and hex (an item of type
// siUnsignedInteger read unsigned); longer ones as a hex dump.
void SECU_PrintInteger(FILE* out, const SECItem* i, const char* m, int level);

// An OID's NSS description, else its dotted form, else a hex dump; returns
// its NSS tag (SEC_OID_UNKNOWN when NSS does not know it).
SECOidTag SECU_PrintObjectID(FILE* out, const SECItem* oid, const char* m, int level);

// Values given with their DER tag and length.
void SECU_PrintString(FILE* out, const SECItem* der, const char* m, int level);
void SECU_PrintEncodedBoolean(FILE* out, const SECItem* der, const char* m, int level);
void SECU_PrintEncodedInteger(FILE* out, const SECItem* der, const char* m, int level);
void SECU_PrintEncodedObjectID(FILE* out, const SECItem* der, const char* m, int level);

// Times given as their content (the string form): siUTCTime or
// siGeneralizedTime; a time that does not decode prints nothing.
void SECU_PrintUTCTime(FILE* out, const SECItem* t, const char* m, int level);
void SECU_PrintGeneralizedTime(FILE* out, const SECItem* t, const char* m, int level);
void SECU_PrintTimeChoice(FILE* out, const SECItem* t, const char* m, int level);

// "IP Address: <text>" for a 4- or 16-byte address (an IPv4-mapped one as
// IPv4), else a hex dump.
void secu_PrintIPAddress(FILE* out, const SECItem* ip, int level);

// A universal-class element by its tag number.
void secu_PrintUniversal(FILE* out, const SECItem* i, const char* m, int level);

// Any DER or BER element by its class and tag.
void SECU_PrintAny(FILE* out, const SECItem* i, const char* m, int level);

// A constructed element and its members ("Sequence {" ... "}").
void SECU_PrintSet(FILE* out, const SECItem* t, const char* m, int level);

// Each non-empty item of a null-terminated list with an empty label, under
// "<label>:" when a label is given.
void SECU_PrintSetOfAny(FILE* out, SECItem** items, const char* m, int level);

// Distinguished names in their text form, quoted: "(empty)" without RDNs,
// "!Invalid AVA!" when NSS cannot convert them. A null name sets
// SEC_ERROR_INVALID_ARGS.
void SECU_PrintName(FILE* out, const CERTName* name, const char* m, int level);
void SECU_PrintNameQuotesOptional(FILE* out, const CERTName* name, const char* m, int level,
                                  PRBool quotes);
void SECU_PrintRDN(FILE* out, const CERTRDN* rdn, const char* m, int level);
// Decodes a DER name and prints it; a line end follows when wrapping is off.
SECStatus SECU_PrintDERName(FILE* out, const SECItem* der, const char* m, int level);

// ---- Walking BER ---------------------------------------------------------------

// Drops the item's tag and length (and the end-of-contents of an indefinite
// length); the length value itself is not checked against the data.
SECStatus SECU_StripTagAndLength(SECItem* i);

// Copies the first element of `src` (tag, length, content; an indefinite one
// up to and with its end-of-contents) into `dst` and steps `src` past it.
SECStatus SECU_ExtractBERAndStep(SECItem* src, SECItem* dst);

// ---- Input files ---------------------------------------------------------------

// DER from a file: the bytes as they are, or (ASCII) Base64 with or without
// a "-----BEGIN" header line and "-----END" trailer. Messages on standard
// error.
SECStatus SECU_ReadDERFromFile(SECItem* der, PRFileDesc* inFile, PRBool ascii,
                               PRBool warnOnPrivateKeyInAsciiFile);

// A certificate by nickname or e-mail address in the database, by nickname
// on a token, or else read from the file `name` (a temporary certificate).
CERTCertificate* SECU_FindCertByNicknameOrFilename(CERTCertDBHandle* handle, const char* name,
                                                   PRBool ascii, void* pwarg);

// ---- TLS settings ------------------------------------------------------------------

// The version named by the first `bufLen` characters of `buf`
// (case-insensitive "ssl3", "tls1.0" ... "tls1.3"; a shorter text matches
// the first name it begins). SEC_ERROR_INVALID_ARGS when none matches.
SECStatus SECU_GetSSLVersionFromName(const char* buf, size_t bufLen, PRUint16* version);

// "[min]:[max]"; an empty side takes the default, ":" alone both.
SECStatus SECU_ParseSSLVersionRangeString(const char* input,
                                          const SSLVersionRange defaultVersionRange,
                                          SSLVersionRange* vrange);

// Comma-separated group names ("P256", "x25519", "FF2048", ...) into a newly
// allocated array (PORT_Free).
SECStatus parseGroupList(const char* arg, SSLNamedGroup** enabledGroups,
                         unsigned int* enabledGroupsCount);

// The signature scheme whose name the text begins with, or 0.
SSLSignatureScheme schemeNameToScheme(const char* name);
SECStatus parseSigSchemeList(const char* arg, const SSLSignatureScheme** enabledSigSchemes,
                             unsigned int* enabledSigSchemeCount);

// A keying-material exporter: label, optional context, output length.
struct secuExporter {
    SECItem label;
    PRBool hasContext;
    SECItem context;
    unsigned int outputLength;
};

// "label[:length[:context]]" fields separated by commas; a label or context
// starting with "0x" is hex. The array and its items are newly allocated
// (PORT_Free).
SECStatus parseExporters(const char* arg, const secuExporter** enabledExporters,
                         unsigned int* enabledExporterCount);

// Exports each material from the connection and prints it on standard
// output.
SECStatus exportKeyingMaterials(PRFileDesc* fd, const secuExporter* exporters,
                                unsigned int exporterCount);

// "0x<hex key>[:label]" (a "0x" label is hex; no label: "Client_identity").
SECStatus readPSK(const char* arg, SECItem* psk, SECItem* label);

// ---- Algorithms ---------------------------------------------------------------------

// "MD2", "MD4", "MD5", "SHA1", "SHA224", "SHA256", "SHA384", "SHA512" to
// their NSS OID tags; SEC_OID_UNKNOWN for anything else.
SECOidTag SECU_StringToSignatureAlgTag(const char* alg);

// The DER OID of NSS's elliptic curve number `curve` (0..59) into a newly
// allocated item; SEC_ERROR_UNSUPPORTED_ELLIPTIC_CURVE otherwise.
SECStatus SECU_ecName2params(int curve, SECItem* params);

// ---- CRLs -------------------------------------------------------------------------

// Why SECU_SignAndEncodeCRL failed.
enum SignAndEncodeFuncExitStat {
    noKeyFound = 1,        // no private key for the issuer
    noSignatureMatch = 2,  // no signature algorithm for the key and digest
    failToEncode = 3,
    failToSign = 4,
    noMem = 5,
};

// Writes the DER CRL to `outFile` (PEM "-----BEGIN CRL-----" text in ASCII
// mode) and imports it into `slot`; either may be absent, not both.
SECStatus SECU_StoreCRL(PK11SlotInfo* slot, SECItem* derCrl, PRFileDesc* outFile, PRBool ascii,
                        char* url);

// Signs the CRL with the issuer's private key and the digest, and encodes it
// into signCrl->derCrl (in the CRL's arena).
SECStatus SECU_SignAndEncodeCRL(CERTCertificate* issuer, CERTSignedCrl* signCrl,
                                SECOidTag hashAlgTag, SignAndEncodeFuncExitStat* resCode);

// Signs `buf` into the signed-data record (which refers to `buf`; the
// signature is copied into the arena, its length in bits).
SECStatus SECU_DerSignDataCRL(PLArenaPool* arena, CERTSignedData* sd, unsigned char* buf, int len,
                              SECKEYPrivateKey* pk, SECOidTag algID);

// Copies a CRL into `destArena` by encoding and decoding it.
SECStatus SECU_CopyCRL(PLArenaPool* destArena, CERTCrl* destCrl, CERTCrl* srcCrl);

// The first valid certificate with `subject` that is trusted, may sign CRLs
// and has its key here (a new reference), or null.
CERTCertificate* SECU_FindCrlIssuer(CERTCertDBHandle* dbhandle, SECItem* subject,
                                    CERTAuthKeyID* authorityKeyID, PRTime validTime);

typedef SECStatus (*EXTEN_EXT_VALUE_ENCODER)(PLArenaPool* extHandleArena, void* value,
                                             SECItem* encodedValue);

// Encodes `value` with `EncodeValueFn` and adds it as extension `extenType`.
SECStatus SECU_EncodeAndAddExtensionValue(PLArenaPool* arena, void* extHandle, void* value,
                                          PRBool criticality, int extenType,
                                          EXTEN_EXT_VALUE_ENCODER EncodeValueFn);

// ---- Structure printers: names, algorithms, keys, certificates ----------------

// One general name (a non-empty label first as "<label>: " on a line of its
// own), and every name of a circular list without label.
void secu_PrintGeneralName(FILE* out, CERTGeneralName* name, const char* m, int level);
void secu_PrintGeneralNames(FILE* out, CERTGeneralName* names, int level);
void secu_PrintNameConstraintSubtree(FILE* out, CERTNameConstraint* value, const char* m,
                                     int level);

// The algorithm OID and its parameters one level deeper.
void SECU_PrintAlgorithmID(FILE* out, SECAlgorithmID* a, const char* m, int level);
void secu_PrintRSAPSSParams(FILE* out, SECItem* value, const char* m, int level);

void secu_PrintSubjectPublicKeyInfo(FILE* out, PLArenaPool* arena, CERTSubjectPublicKeyInfo* i,
                                    const char* m, int level);
int SECU_PrintSubjectPublicKeyInfo(FILE* out, SECItem* der, const char* m, int level);
void SECU_PrintRSAPublicKey(FILE* out, SECKEYPublicKey* pk, const char* m, int level);
void SECU_PrintDSAPublicKey(FILE* out, SECKEYPublicKey* pk, const char* m, int level);

// The extensions of a certificate, CRL or request, each followed by an
// empty line.
void SECU_PrintExtensions(FILE* out, CERTCertExtension** extensions, const char* msg, int level);

// Certificates given as the DER of their to-be-signed part.
int SECU_PrintCertificate(FILE* out, const SECItem* der, const char* m, int level);
int SECU_PrintCertificateBasicInfo(FILE* out, const SECItem* der, const char* m, int level);

// A printer of the data inside a signed structure.
typedef int (*SECU_PPFunc)(FILE* out, const SECItem* item, const char* msg, int level);

// A signed structure: its data through `inner` ("Data"), the signature
// algorithm, the signature and the fingerprints.
int SECU_PrintSignedData(FILE* out, SECItem* der, const char* m, int level, SECU_PPFunc inner);
int SECU_PrintSignedContent(FILE* out, SECItem* der, const char* m, int level, SECU_PPFunc inner);

// SHA-256 and SHA-1 fingerprints of the DER.
SECStatus SECU_PrintFingerprints(FILE* out, SECItem* derCert, const char* m, int level);

// ---- CRL printers ---------------------------------------------------------------

// A decoded CRL: version, signature algorithm, issuer, update times, each
// entry with its extensions, and the CRL's extensions.
void SECU_PrintCRLInfo(FILE* out, CERTCrl* crl, const char* m, int level);

// Decodes the to-be-signed part of a CRL and prints it.
int SECU_PrintCrl(FILE* out, const SECItem* der, const char* m, int level);

// ---- Password-based encryption and private keys ---------------------------
// Parameter printers: "<label>:" and the decoded fields one level deeper
// ("Out of memory" when no arena can be made).
void secu_PrintPBEParams(FILE* out, SECItem* value, const char* m, int level);
void secu_PrintKDF2Params(FILE* out, SECItem* value, const char* m, int level);
void secu_PrintPKCS5V2Params(FILE* out, SECItem* value, const char* m, int level);

// An encrypted private key info: its algorithm and the encrypted data.
int SECU_PrintPrivateKey(FILE* out, SECItem* der, const char* m, int level);

// ---- Requests, attributes and lists of extensions ----------------------------

int SECU_PrintCertificateRequest(FILE* out, const SECItem* der, const char* m, int level);
void SECU_PrintCertAttribute(FILE* out, CERTAttribute* attribute, const char* m, int level);
int SECU_PrintCertAttributes(FILE* out, CERTAttribute** attributes, const char* m, int level);
// Each value decoded as a list of extensions (raw when it does not decode).
int SECU_PrintSetOfExtensions(FILE* out, SECItem** values, const char* m, int level);
int SECU_DecodeAndPrintExtensions(FILE* out, SECItem* der, const char* m, int level);

// Subject, issuer and serial number of a to-be-signed certificate, with the
// issuer and serial in Base64 and the serial as a C initialiser.
int SECU_PrintDumpDerIssuerAndSerial(FILE* out, const SECItem* der, const char* m, int level);

// ---- PKCS#7 and PKCS#12 ---------------------------------------------------------

struct SEC_PKCS7ContentInfoStr;
struct SEC_PKCS7SignerInfoStr;
struct SEC_PKCS7RecipientInfoStr;
struct SEC_PKCS7AttributeStr;

// Decodes a content info and prints it; -1 when it does not decode.
int SECU_PrintPKCS7ContentInfo(FILE* out, SECItem* der, const char* m, int level);
// `state`: 0 plain, 1 a PKCS#12 authenticated safe, 2 PKCS#12 safe contents.
int secu_PrintPKCS7ContentInfo(FILE* out, SEC_PKCS7ContentInfoStr* info, int state, const char* m,
                               int level);
void secu_PrintSignerInfo(FILE* out, SEC_PKCS7SignerInfoStr* info, const char* m, int level);
void secu_PrintRecipientInfo(FILE* out, SEC_PKCS7RecipientInfoStr* info, const char* m, int level);
void secu_PrintAttribute(FILE* out, SEC_PKCS7AttributeStr* attr, const char* m, int level);

// A PKCS#12 file and one of its bags; -1 (NSS error SEC_ERROR_BAD_DER) for a
// malformed structure.
int SECU_PrintPKCS12(FILE* out, SECItem* der, const char* m, int level);
int secu_PrintPKCS12Bag(FILE* out, SECItem* der, const char* m, int level);

// ---- Trust ------------------------------------------------------------------------

// One line per trust bit set, by name.
void printFlags(FILE* out, unsigned int flags, int level);
void SECU_PrintTrustFlags(FILE* out, CERTCertTrust* trust, const char* m, int level);
// Appends the trust letters of `flags` ("c", "p", "C", "T", "P", "u", "w",
// "I", "G") to the text.
void printflags(char* trusts, unsigned int flags);
// "<nickname> <trust letters>" of a certificate list node; `data` is the
// FILE* to write to.
SECStatus SECU_PrintCertNickname(CERTCertListNode* node, void* data);
// The certificate, its CA-policy attribute, its trust (or `trust` when
// given) and distrust dates on standard output; -1 when the certificate
// does not decode.
int SEC_PrintCertificateAndTrust(CERTCertificate* cert, const char* label, CERTCertTrust* trust);

// ---- Verification logs ------------------------------------------------------------

// "PROBLEM WITH THE CERT CHAIN:" and each entry of the log by certificate
// and error; the explanation of an error (key usage, certificate type, the
// issuer's name) goes to standard error.
void SECU_displayVerifyLog(FILE* out, CERTVerifyLog* log, PRBool verbose);
// Verifies the certificate for the usages at the time (now) and prints the
// log; NSS's pending error is kept.
void SECU_printCertProblemsOnDate(FILE* out, CERTCertDBHandle* handle, CERTCertificate* cert,
                                  PRBool checksig, SECCertificateUsage certUsage, void* pinArg,
                                  PRBool verbose, PRTime datetime);
void SECU_printCertProblems(FILE* out, CERTCertDBHandle* handle, CERTCertificate* cert,
                            PRBool checksig, SECCertificateUsage certUsage, void* pinArg,
                            PRBool verbose);
