/*
 * Interface between the kernel core (vpn-kernel-core.o) and the kernel glue
 * layer that links it into a loadable module.
 *
 * The core calls nothing of the kernel but the KERN_ functions below (plus
 * memset, memcpy, memmove and strlen under their plain names); the glue
 * drives the core only through the Zorv_ entry points. Both sides are plain C
 * with fixed-width types, so the glue can be compiled as kernel C against
 * this header.
 *
 * Results follow the core's convention unless a function says otherwise:
 * 0 success, 1 failure.
 */
#ifndef ZORV_KERNEL_KERN_GLUE_H
#define ZORV_KERNEL_KERN_GLUE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque glue objects. The glue's packet buffers and network devices are
 * handed through the core as pointers it never looks into. */
typedef struct KernNetBuf KernNetBuf;
typedef struct KernNetDev KernNetDev;

/* An 8-byte field in a core record that holds one glue lock. The glue
 * creates the lock in the slot (KERN_spin_lock_init) and destroys it
 * (KERN_spin_lock_free); what it keeps in the 8 bytes is its own business. */
typedef struct KernLockSlot {
    uint64_t opaque;
} KernLockSlot;

#if defined(__GNUC__)
#define KERN_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define KERN_PRINTF_LIKE(fmt, args)
#endif

/* ---------------------------------------------------------------------
 * Glue functions called by the core
 * ------------------------------------------------------------------- */

/* Memory: null when nothing is left. Called under a core lock or outside
 * process context it must not sleep; called in process context with no core
 * lock held it may (the core's packet pool, taken at load, is one large
 * block that an atomic allocation can miss on a fragmented machine). */
void* KERN_kmalloc(size_t size);
void KERN_kfree(void* p);

/* Memory and string routines. The first four are also provided under their
 * plain names (the compiler may emit calls to them). */
void* KERN_memset(void* dst, int value, size_t n);
void* KERN_memcpy(void* dst, const void* src, size_t n);
void* KERN_memmove(void* dst, const void* src, size_t n);
size_t KERN_strlen(const char* s);
int KERN_strcmp(const char* a, const char* b);
char* KERN_strncpy(char* dst, const char* src, size_t n);
char* KERN_strncat(char* dst, const char* src, size_t n);
int KERN_snprintf(char* dst, size_t size, const char* format, ...) KERN_PRINTF_LIKE(3, 4);

/* Spin locks in lock slots; usable from every context the core runs in
 * (packet hooks, timer, control requests, notifications). */
void KERN_spin_lock_init(KernLockSlot* slot);
void KERN_spin_lock_free(KernLockSlot* slot);
void KERN_spin_lock_lock(KernLockSlot* slot);
void KERN_spin_lock_unlock(KernLockSlot* slot);

/* One log line. */
void KERN_printk(const char* format, ...) KERN_PRINTF_LIKE(1, 2);

/* Packet buffers. getdata: 0 = len bytes copied. alloc: a new buffer holding a
 * copy of data, to be transmitted on netdev (to_device 1) or delivered to the
 * host stack (to_device 0); null when none. queue_send/queue_recv: 0 = the
 * glue has taken the buffers, and reports each one finished later through
 * Zorv_net_inputoutput_complete; non-zero = refused, the buffers stay the
 * caller's. */
uint32_t KERN_netbuf_len(KernNetBuf* nb);
int32_t KERN_netbuf_getdata(KernNetBuf* nb, void* dst, uint32_t len);
KernNetBuf* KERN_netbuf_alloc(KernNetDev* netdev, const void* data, uint32_t len,
                              int32_t to_device);
void KERN_netbuf_free(KernNetBuf* nb);
int32_t KERN_netbuf_queue_send(KernNetBuf** nbs, int32_t count, KernNetDev* netdev);
int32_t KERN_netbuf_queue_recv(KernNetBuf** nbs, int32_t count, KernNetDev* netdev);

/* Packet hooks: frames then arrive as Zorv_net_inputoutput(Ex). The glue
 * calls KERN_netbuf_queue_send/recv's completion and the hooks with no core
 * lock held, and the core never hands a frame over while it holds one. */
int32_t KERN_net_register_hooks(void);
void KERN_net_unregister_hooks(void);

/* Interface events: arrive as Zorv_DEVN_ calls. getaddinfolen: size of the
 * glue's private block kept with every adapter entry. */
int32_t KERN_register_device_notifier(void);
void KERN_unregister_device_notifier(void);
uint32_t KERN_netdev_getaddinfolen(void);

/* Power events: arrive as Zorv_PM_StandByPrepare / Zorv_PM_PostStandBy. */
int32_t KERN_register_pm_notifier(void);
void KERN_unregister_pm_notifier(void);

/* Control device (0 = open): requests arrive as
 * Zorv_Filter_DRV_IoControl_Function and Zorv_FS_Ioctl. */
int32_t KERN_RegisterDevice(uint32_t flags);
void KERN_DeregisterDevice(void);

/* Event signal towards the service process: 0 = done, non-zero = failed. */
int32_t KERN_RegisterEvent(void);
void KERN_DeregisterEvent(void);
int32_t KERN_SendEvent(int32_t pid);
int32_t KERN_ClearEvent(int32_t pid);

/* Periodic timer: Zorv_DEV_NetTimerCallback every period_ms. */
int32_t KERN_InitTimer(uint32_t period_ms);
void KERN_DestroyTimer(void);

/* Local clock parts and the glue's 64-bit time value; any pointer may be
 * null. */
void KERN_DrvGetCurFtime(int32_t* sec, int32_t* min, int32_t* hour, int32_t* day, int32_t* month,
                         int32_t* year, int64_t* time64);

/* SIMD section: non-zero = the vector registers may be used until
 * KERN_fpu_end; 0 = not in this context. */
int32_t KERN_fpu_try_begin(void);
void KERN_fpu_end(void);

/* Entropy, optional: a glue without it leaves the symbol undefined (the
 * core declares it weak). 0 = len random bytes written to dst; anything else
 * = none available. */
int32_t KERN_get_random_bytes(void* dst, uint32_t len);

/* Files of the guarded-file list. fopen: 0 = opened (the core passes flags 0,
 * mode 1: an existing file, for reading). funlink: 0 = deleted. fnamecmp:
 * 0 = the two names are the same file name. queue_fsguardcfgsave: save the
 * guarded-file list later, outside the caller's context. */
int32_t KERN_fopen(const char* path, void** handle, int32_t flags, int32_t mode);
void KERN_fclose(void* handle);
int32_t KERN_funlink(const char* path);
int32_t KERN_fnamecmp(const char* a, uint32_t alen, const char* b, uint32_t blen);
void KERN_queue_fsguardcfgsave(void);

/* ---------------------------------------------------------------------
 * Core entry points called by the glue
 * ------------------------------------------------------------------- */

/* Module settings: values the core uses from its start on. The glue may
 * replace the defaults before Zorv_DriverEntry (never while the module runs).
 * `size` is the size of the record as the glue was compiled with it, so a
 * glue that knows fewer fields replaces only those. */
typedef struct ZorvModuleSettings {
    uint32_t size;
    /* Key of the check value of the service's reseed request (code 26); the
     * service holds the same key. */
    uint8_t reseed_key[32];
    /* Base key of the tunnel's data keys when the gateway confirms a session
     * in the layout without a wrapped key; the gateway holds the same. */
    uint8_t base_key[32];
    /* 1: data and out-of-band messages whose counter was already accepted
     * (or fell out of the window of recent ones) are refused; 0: off. */
    uint32_t replay_window;
} ZorvModuleSettings;

/* The values in force (size = sizeof(ZorvModuleSettings)). */
void Zorv_GetModuleSettings(ZorvModuleSettings* out);
/* 0 = replaced; 1 = refused: null, a size that does not cover the first
 * field or exceeds the record, or the module is running. */
int32_t Zorv_SetModuleSettings(const ZorvModuleSettings* settings);

/* Load and unload. */
int32_t Zorv_init_module(void);
int32_t Zorv_DriverEntry(void);
void Zorv_cleanup_module(void);
void Zorv_DriverUnload(void);

/* The periodic timer and the tick counter. */
void Zorv_DEV_NetTimerCallback(void);
void INC_CURTICK(void);

/* Power notifications. */
void Zorv_PM_StandByPrepare(void);
void Zorv_PM_PostStandBy(void);

/* Packet hooks. dir 0: the frame comes from the network, otherwise from the
 * host. Verdict: 0 let the frame pass unchanged, 1 the core has taken it,
 * 2 not handled. A taken frame is consumed by the glue, never reported to
 * the kernel as a drop: a drop on the way out makes the sender give up the
 * remaining fragments of its datagram. */
int32_t Zorv_net_inputoutput(int32_t dir, KernNetBuf* nb, KernNetDev* netdev);
int32_t Zorv_net_inputoutputEx(int32_t dir, KernNetBuf* nb, KernNetDev* netdev,
                               int32_t run_send_pass);
void Zorv_net_inputoutput_complete(int32_t x, KernNetBuf* nb, KernNetDev* netdev);
void Zorv_net_inputoutput_CheckQueue(void);

/* Frame services the glue may use. */
struct AdapterListEntry;
int32_t DRVF_IsFilterReady(struct AdapterListEntry* entry);
KernNetBuf* DRVF_BufferToNetPacket(struct AdapterListEntry* entry, const void* data, uint32_t len,
                                   int32_t to_device);
int32_t DRVF_GetVpnNetDevice(KernNetDev** out);
int32_t DRVF_AddCaptiveBrowserTupple(void);

/* Interface notifications. BindAdapter's mtu is the largest frame, link
 * header included (an Ethernet interface's MTU plus 14); ChangeMtuAdapter's
 * is the interface's own MTU. The packet hooks and the timer's send pass
 * find adapters without the adapter-list lock, so the glue unbinds an
 * interface only once its hooks are removed and while no timer call runs. */
struct AdapterListEntry* Zorv_DEVN_BindAdapter(KernNetDev* netdev, const char* name, int32_t type,
                                               uint32_t hwaddrlen, const uint8_t* hwaddr,
                                               int32_t mtu);
void Zorv_DEVN_UnBindAdapter(KernNetDev* netdev, const char* name);
void Zorv_DEVN_ChangeNameAdapter(KernNetDev* netdev, const char* name);
void Zorv_DEVN_ChangeAddrAdapter(KernNetDev* netdev, const char* name, uint32_t hwaddrlen,
                                 const uint8_t* hwaddr);
void Zorv_DEVN_ChangeMtuAdapter(KernNetDev* netdev, const char* name, int32_t mtu);
void Zorv_DEVN_ChangeDOWNAdapter(KernNetDev* netdev, const char* name);
void Zorv_DEVN_ChangeUPAdapter(KernNetDev* netdev, const char* name);
void* Zorv_NETDEV_getaddinfo(KernNetDev* netdev);
/* The glue's private block of the adapter whose frame the core is handling:
 * 0; -2 (*out null) without such an adapter; -1 for a null out. */
int32_t FltGetCurrentPMSFilter(void** out);

/* Control requests of the service: the buffer is answered in place.
 * *length is the buffer's size in bytes. 0 = handled, 1 = refused. */
int32_t Zorv_Filter_DRV_IoControl_Function(uint32_t code, void* buffer, uint32_t* length);
/* The filter-request dispatcher without the control lock: record is the
 * control record (24-byte header, then data) of length bytes. The reply
 * length or a negative code. */
int32_t FilterGetInformation_nolock(uint32_t code, void* record, uint32_t length);

/* Guarded-file list. */
int32_t Zorv_FS_init_module(void);
int32_t Zorv_FS_DriverEntry(void);
void Zorv_FS_cleanup_module(void);
void Zorv_FS_DriverUnload(void);
int32_t Zorv_FS_GuardLock(void);
int32_t Zorv_FS_GuardUnlock(void);
int32_t Zorv_FS_HasPassword(int32_t* flag);
int32_t Zorv_FS_GetGuardEnabled(int32_t* flag);
int32_t Zorv_FS_SetGuardEnabled(int32_t flag);
int32_t Zorv_FS_SetPassword(const uint8_t* password, uint32_t len);
int32_t Zorv_FS_Login(const uint8_t* password, uint32_t len);
int32_t Zorv_FS_IsLoged(int32_t* flag);
int32_t Zorv_FS_Logout(void);
void* Zorv_FS_FindGuardFile(const char* name, uint32_t len);
int32_t Zorv_FS_AddGuardFile(const char* name, uint32_t len, uint32_t kind);
int32_t Zorv_FS_DeleteGuardFile(const char* name, uint32_t len);
int32_t Zorv_FS_RenameGuardFile(const char* oldname, uint32_t oldlen, const char* newname,
                                uint32_t newlen);
int32_t Zorv_FS_UnlinkGuardFile(const char* name, uint32_t len);
int32_t Zorv_FS_DeleteAllGuardFiles(void);
int32_t Zorv_FS_DeleteNotExistGuardFiles(void);
int32_t Zorv_FS_Ioctl(void* record);
int32_t Zorv_FS_SaveGuardCfg(void);
int32_t Zorv_FS_LoadGuardCfg(void);
int32_t Zorv_FS_AddToLog(void);
int32_t Zorv_FS_GetFromLog(void);
int32_t Zorv_FS_ClearLog(void);
int32_t Zorv_FS_GetLogSize(void);
void Zorv_FS_Hash32(const void* data, uint32_t len, uint8_t* out32);

#ifdef __cplusplus
}
#endif

#endif /* ZORV_KERNEL_KERN_GLUE_H */
