// The user's files prepared at start (with the OpenSSL provider
// configuration), and the two short-lived threads that tell the service to
// apply the tunnel settings (28) and then the network settings (29) once the
// gateway has granted an access level. With compliance checking the pre-connect thread
// sends 28 as soon as the pre-connect range is reached, and the
// tunnel-settings thread waits for that before it sends 29.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

// g_preConnectFinished: the tunnel settings of the current pre-connect phase
// were sent. Read and written only under g_preConnectMutex; g_preConnectDone
// is signalled when it is set.
extern std::mutex g_preConnectMutex;
extern std::condition_variable g_preConnectDone;
extern bool g_preConnectFinished;

// Starts the detached pre-connect thread: sends 28, then sets the flag and
// wakes the waiters, whether or not the send succeeded.
void StartPreConnectThread();
// Starts the detached tunnel-settings thread: with compliance checking waits
// (at most the pre-connect wait, on the monotonic clock) for the flag, else
// sends 28 itself; then sends 29.
void StartTunnelSettingsThread();

// The longest wait of the tunnel-settings thread for the pre-connect thread;
// 30 s. Tests shorten it. Returns the previous value.
std::chrono::milliseconds SetPreConnectWait(std::chrono::milliseconds wait);

// --- Per-user files -------------------------------------------------------------

// Prepares the user's files once at start, on the main thread: the per-user
// folder settingsDir (the user database's home + "/.zorvlink", or installDir
// when there is no such home or the path does not fit settingsDir) with its
// log folder and the client log, the user copy of cfg.ini, the error
// catalogue, HOME's certs and .pki folders and .pki/openssl-nss.cnf.
// 0 done; -1 catalogue; -2 cfg.ini; -100 certs; -101 soft-token module;
// -102 provider module; -103 .pki; -104 openssl-nss.cnf.
int InitFiles();

// Keeps settingsDir/name usable: an empty copy is replaced by the install
// directory's file, a missing one copied from there; a copy that comes out
// empty is removed again (true). False when it is missing and cannot be
// copied.
bool CheckUserFile(const std::string& name);

// The full path of the shared library the dynamic loader resolves for `name`
// (a bare file name or a path), learnt by loading it with immediate binding
// and closing it again; "" when it does not load.
std::string FindDynamicLib(const std::string& name);

// The OpenSSL PKCS#11 provider module: OPENSSL_MODULES when set and not
// empty, else OpenSSL's built-in module folder, followed by "/pkcs11.so";
// the bare "pkcs11.so" when neither names a folder.
std::string OpenSSLProviderModulePath();

// Makes `confPath` hold exactly the 18 lines of the configuration that
// activates OpenSSL's default provider and the PKCS#11 provider at
// `providerModule`, over the soft-token module `softToken` and the NSS
// database folder `nssDb`. A file already right is left untouched; otherwise
// the lines go to confPath + ".tmp", which is renamed over it. False when a
// path holds LF, CR or NUL (nothing written) or the file could not be
// written.
bool ValidateAndFixOpenSSLProviderConf(const std::string& confPath, const std::string& providerModule,
                                       const std::string& softToken, const std::string& nssDb);

// The soft-token module InitFiles looks up, "libsoftokn3.so". Tests name
// another. Returns the previous name.
std::string SetSoftTokenModuleName(std::string name);
