// SPDX-License-Identifier: GPL-2.0
/*
 * Test glue module of the kernel core: every KERN_ function of kern_glue.h
 * over the real kernel, so that vpn-kernel-core.o loads, carries frames and
 * unloads in a running kernel. It is a test fixture, not the product's glue.
 *
 *   interfaces   a netdevice notifier (every namespace); Ethernet devices
 *                bind as Ethernet adapters, TUN-like devices as raw IP
 *   frames       netdev ingress and egress hooks on every bound device
 *   timer        a kernel timer every period the core asks for
 *   power        a PM notifier
 *   control      the misc device /dev/zorv_glue (glue_ioctl.h): control
 *                requests and guard requests to the guarded-file list
 *   event        a signal (SIGUSR1) to the process the core names
 *
 * The glue checks what the distribution kernel does not: around every core
 * call the preemption count, the number of core locks held and the number
 * of open SIMD sections are the same before and after; nothing that may
 * sleep is called under a core lock or outside process context; no frame is
 * handed over while a core lock is held; every allocation and packet buffer
 * is returned at unload. A broken rule logs "zorv_glue: CHECK FAILED: ..."
 * and a leak "zorv_glue: LEAK: ...".
 *
 * selftest=1 breaks each rule once after load, so that a run can prove the
 * checks fire. unbound=PREFIX (also written at run time through sysfs)
 * leaves devices registered under names with that prefix unbound.
 */
#include <linux/module.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/spinlock.h>
#include <linux/printk.h>
#include <linux/kernel.h>
#include <linux/skbuff.h>
#include <linux/netdevice.h>
#include <linux/etherdevice.h>
#include <linux/if_arp.h>
#include <linux/ip.h>
#include <linux/netfilter.h>
#include <linux/netfilter_netdev.h>
#include <linux/rtnetlink.h>
#include <linux/miscdevice.h>
#include <linux/uaccess.h>
#include <linux/suspend.h>
#include <linux/timer.h>
#include <linux/workqueue.h>
#include <linux/sched/signal.h>
#include <linux/pid.h>
#include <linux/fs.h>
#include <linux/namei.h>
#include <linux/mount.h>
#include <linux/random.h>
#include <linux/timekeeping.h>
#include <linux/time.h>
#include <linux/percpu.h>
#include <asm/fpu/api.h>

#include "kern_glue.h"
#include "glue_ioctl.h"

static int selftest;
module_param(selftest, int, 0444);
MODULE_PARM_DESC(selftest, "1: break each glue rule once after load");

/* Devices registered while their names begin with this are left alone: the
 * far side of a test network that the core must not see. */
static char unbound[IFNAMSIZ];
module_param_string(unbound, unbound, sizeof(unbound), 0644);
MODULE_PARM_DESC(unbound, "name prefix of devices not bound as adapters");

/* ------------------------------------------------------------ counters */

static atomic64_t n_core_calls, n_check_failures, n_allocs, n_allocs_live, n_sleeping_allocs;
static atomic64_t n_netbufs, n_netbufs_live, n_frames_in, n_frames_out, n_frames_taken;
static atomic64_t n_sent, n_delivered, n_timer_ticks, n_simd_sections, n_simd_refused;
static atomic64_t n_events, n_pm_events, n_control, n_guard, n_binds, n_unbinds, n_dev_events;
static atomic64_t n_locks_live, n_gso, n_gso_passed;

static DEFINE_PER_CPU(int, locks_held);
static DEFINE_PER_CPU(int, simd_open);

#define GLUE_CHECK_FAILED(fmt, ...)                                               \
	do {                                                                      \
		atomic64_inc(&n_check_failures);                                  \
		pr_err("zorv_glue: CHECK FAILED: " fmt "\n", ##__VA_ARGS__);      \
	} while (0)

/* ------------------------------------------------- checks of core calls */

struct call_state {
	int preempt;
	int locks;
	int simd;
};

static void call_enter(struct call_state *s)
{
	atomic64_inc(&n_core_calls);
	s->preempt = preempt_count();
	s->locks = raw_cpu_read(locks_held);
	s->simd = raw_cpu_read(simd_open);
}

static void call_leave(const struct call_state *s, const char *fn)
{
	int preempt = preempt_count();
	int locks = raw_cpu_read(locks_held);
	int simd = raw_cpu_read(simd_open);

	if (preempt != s->preempt || locks != s->locks || simd != s->simd)
		GLUE_CHECK_FAILED("%s: preemption %d->%d, core locks %d->%d, SIMD sections %d->%d",
				  fn, s->preempt, preempt, s->locks, locks, s->simd, simd);
}

/* Runs one core call between the two checks. */
#define CORE(fn, call)                        \
	({                                    \
		struct call_state cs_;        \
		call_enter(&cs_);             \
		call;                         \
		call_leave(&cs_, fn);         \
	})
#define CORE_RET(fn, call)                            \
	({                                            \
		struct call_state cs_;                \
		typeof(call) r_;                      \
		call_enter(&cs_);                     \
		r_ = call;                            \
		call_leave(&cs_, fn);                 \
		r_;                                   \
	})

/* A glue function that may sleep: only in process context with no core lock. */
static bool may_sleep(const char *fn)
{
	if (raw_cpu_read(locks_held) || !in_task() || !preemptible()) {
		GLUE_CHECK_FAILED("%s may sleep: called with %d core locks held, preemption %#x%s",
				  fn, raw_cpu_read(locks_held), preempt_count(),
				  in_task() ? "" : ", not in process context");
		return false;
	}
	return true;
}

/* ------------------------------------------------------------- memory */

void *KERN_kmalloc(size_t size)
{
	/* Process context without a core lock may sleep: the large pool the
	 * core takes at load would often fail as an atomic allocation. */
	bool can_sleep = in_task() && preemptible() && !raw_cpu_read(locks_held);
	void *p = kmalloc(size, can_sleep ? GFP_KERNEL : GFP_ATOMIC | __GFP_NOWARN);

	if (p) {
		atomic64_inc(&n_allocs);
		atomic64_inc(&n_allocs_live);
		if (can_sleep)
			atomic64_inc(&n_sleeping_allocs);
	}
	return p;
}

void KERN_kfree(void *p)
{
	if (!p)
		return;
	atomic64_dec(&n_allocs_live);
	kfree(p);
}

/* --------------------------------------------------------------- locks */

static spinlock_t *slot_lock(KernLockSlot *slot)
{
	BUILD_BUG_ON(sizeof(spinlock_t) > sizeof(KernLockSlot));
	return (spinlock_t *)slot;
}

void KERN_spin_lock_init(KernLockSlot *slot)
{
	spin_lock_init(slot_lock(slot));
	atomic64_inc(&n_locks_live);
}

void KERN_spin_lock_free(KernLockSlot *slot)
{
	if (spin_is_locked(slot_lock(slot)))
		GLUE_CHECK_FAILED("KERN_spin_lock_free: the lock is held");
	atomic64_dec(&n_locks_live);
}

/* Bottom halves off: the hooks and the timer run in softirqs. */
void KERN_spin_lock_lock(KernLockSlot *slot)
{
	spin_lock_bh(slot_lock(slot));
	raw_cpu_inc(locks_held);
}

void KERN_spin_lock_unlock(KernLockSlot *slot)
{
	if (raw_cpu_read(locks_held) <= 0)
		GLUE_CHECK_FAILED("KERN_spin_lock_unlock: no core lock held on this processor");
	else
		raw_cpu_dec(locks_held);
	spin_unlock_bh(slot_lock(slot));
}

/* ------------------------------------------------------ packet buffers */

/* A packet buffer: a frame seen by a hook (on the hook's stack, with the
 * link header in front of skb->data) or a buffer the core allocated. */
struct KernNetBuf {
	struct sk_buff *skb;
	const u8 *head;		/* link header bytes not in skb->data, or null */
	u32 headlen;
	u32 len;		/* headlen + skb->len */
	bool allocated;
};

uint32_t KERN_netbuf_len(KernNetBuf *nb) { return nb->len; }

int32_t KERN_netbuf_getdata(KernNetBuf *nb, void *dst, uint32_t len)
{
	u32 head = min(len, nb->headlen);

	if (len > nb->len)
		return 1;
	memcpy(dst, nb->head, head);
	return skb_copy_bits(nb->skb, 0, (u8 *)dst + head, len - head) == 0 ? 0 : 1;
}

KernNetBuf *KERN_netbuf_alloc(KernNetDev *netdev, const void *data, uint32_t len,
			      int32_t to_device)
{
	struct net_device *dev = (struct net_device *)netdev;
	KernNetBuf *nb = kmalloc(sizeof(*nb), GFP_ATOMIC | __GFP_NOWARN);
	struct sk_buff *skb;

	if (!nb)
		return NULL;
	skb = alloc_skb(len + LL_RESERVED_SPACE(dev) + NET_IP_ALIGN, GFP_ATOMIC | __GFP_NOWARN);
	if (!skb) {
		kfree(nb);
		return NULL;
	}
	skb_reserve(skb, LL_RESERVED_SPACE(dev) + NET_IP_ALIGN);
	skb_put_data(skb, data, len);
	skb->dev = dev;
	nb->skb = skb;
	nb->head = NULL;
	nb->headlen = 0;
	nb->len = len;
	nb->allocated = true;
	atomic64_inc(&n_netbufs);
	atomic64_inc(&n_netbufs_live);
	return nb;
}

static void netbuf_release(KernNetBuf *nb)
{
	atomic64_dec(&n_netbufs_live);
	kfree(nb);
}

void KERN_netbuf_free(KernNetBuf *nb)
{
	if (!nb->allocated) {
		GLUE_CHECK_FAILED("KERN_netbuf_free: a hooked frame is the kernel's, not the core's");
		return;
	}
	kfree_skb(nb->skb);
	netbuf_release(nb);
}

/* Marks a frame the glue delivers itself, so that its own ingress hook lets
 * it pass. */
#define GLUE_OWN_MARK 0x7a6f7276u

static bool hand_over_allowed(const char *fn)
{
	if (raw_cpu_read(locks_held)) {
		GLUE_CHECK_FAILED("%s: a frame handed over with %d core locks held", fn,
				  raw_cpu_read(locks_held));
		return false;
	}
	return true;
}

static void frame_link_setup(struct sk_buff *skb, struct net_device *dev)
{
	skb_reset_mac_header(skb);
	if (dev->type == ARPHRD_ETHER && skb->len >= ETH_HLEN) {
		skb->protocol = eth_hdr(skb)->h_proto;
		skb_set_network_header(skb, ETH_HLEN);
	} else {
		skb->protocol = htons(ETH_P_IP);
		skb_reset_network_header(skb);
	}
}

/* Each buffer goes out (or up) at once and is reported finished right
 * after: the core holds no lock here (checked). */
static int32_t queue_frames(KernNetBuf **nbs, int32_t count, KernNetDev *netdev, bool send)
{
	struct net_device *dev = (struct net_device *)netdev;
	int32_t i;

	if (!hand_over_allowed(send ? "KERN_netbuf_queue_send" : "KERN_netbuf_queue_recv"))
		return 1;
	for (i = 0; i < count; i++) {
		KernNetBuf *nb = nbs[i];
		struct sk_buff *skb = nb->skb;

		if (!nb->allocated) {
			GLUE_CHECK_FAILED("KERN_netbuf_queue: not a buffer of KERN_netbuf_alloc");
			continue;
		}
		skb->dev = dev;
		frame_link_setup(skb, dev);
		if (send) {
			nf_skip_egress(skb, true);
			dev_queue_xmit(skb);
			atomic64_inc(&n_sent);
		} else {
			if (dev->type == ARPHRD_ETHER)
				skb->protocol = eth_type_trans(skb, dev);
			skb->mark = GLUE_OWN_MARK;
			netif_rx(skb);
			atomic64_inc(&n_delivered);
		}
		CORE("Zorv_net_inputoutput_complete", Zorv_net_inputoutput_complete(0, nb, netdev));
		netbuf_release(nb);
	}
	return 0;
}

int32_t KERN_netbuf_queue_send(KernNetBuf **nbs, int32_t count, KernNetDev *netdev)
{
	return queue_frames(nbs, count, netdev, true);
}

int32_t KERN_netbuf_queue_recv(KernNetBuf **nbs, int32_t count, KernNetDev *netdev)
{
	return queue_frames(nbs, count, netdev, false);
}

/* ------------------------------------------------------------- devices */

/* A bound device. The list changes only under the RTNL lock (the notifier
 * holds it). */
struct glue_dev {
	struct list_head link;
	struct net_device *dev;
	struct nf_hook_ops ops[2];
	bool hooked;
};

static LIST_HEAD(glue_devs);
static bool hooks_wanted;

static struct glue_dev *glue_dev_find(struct net_device *dev)
{
	struct glue_dev *g;

	list_for_each_entry(g, &glue_devs, link)
		if (g->dev == dev)
			return g;
	return NULL;
}

/* Verdict of the core on a hooked frame. A frame it took is consumed here
 * and answered stolen: a drop on the way out would make the sender give up
 * the rest of a fragmented datagram. */
static unsigned int hook_frame(struct sk_buff *skb, const struct nf_hook_state *state, int dir)
{
	struct net_device *dev = dir == 0 ? state->in : state->out;
	KernNetBuf nb = { .skb = skb };
	int32_t verdict;

	if (dir == 0 && skb->mark == GLUE_OWN_MARK) {
		skb->mark = 0;
		return NF_ACCEPT;
	}
	if (dir == 0 && skb_mac_header_was_set(skb)) {
		nb.head = skb_mac_header(skb);
		nb.headlen = skb->data - nb.head;
	}
	if (skb->ip_summed == CHECKSUM_PARTIAL && skb_checksum_help(skb))
		return NF_ACCEPT;
	nb.len = nb.headlen + skb->len;
	atomic64_inc(dir == 0 ? &n_frames_in : &n_frames_out);
	verdict = CORE_RET("Zorv_net_inputoutputEx",
			   Zorv_net_inputoutputEx(dir, &nb, (KernNetDev *)dev, 1));
	if (verdict == 1) {
		atomic64_inc(&n_frames_taken);
		consume_skb(skb);
		return NF_STOLEN;
	}
	return NF_ACCEPT;
}

/* Frames arrive at their wire size: every bound device's egress cuts
 * offload packets, so a merged one here has bypassed the core's egress and
 * is passed whole. */
static unsigned int hook_ingress(void *priv, struct sk_buff *skb, const struct nf_hook_state *state)
{
	if (skb_is_gso(skb)) {
		atomic64_inc(&n_gso_passed);
		return NF_ACCEPT;
	}
	return hook_frame(skb, state, 0);
}

/* A segmentation-offload packet leaving a device is cut into frames of the
 * device's size here, each shown to the core and sent on its own. */
static unsigned int hook_egress_gso(struct sk_buff *skb, const struct nf_hook_state *state)
{
	struct sk_buff *segs, *seg, *next;

	segs = skb_gso_segment(skb, 0);
	if (IS_ERR_OR_NULL(segs))
		return NF_DROP;
	consume_skb(skb);
	skb_list_walk_safe(segs, seg, next) {
		skb_mark_not_on_list(seg);
		if (hook_frame(seg, state, 1) == NF_ACCEPT) {
			nf_skip_egress(seg, true);
			dev_queue_xmit(seg);
		}
	}
	return NF_STOLEN;
}

static unsigned int hook_egress(void *priv, struct sk_buff *skb, const struct nf_hook_state *state)
{
	if (skb_is_gso(skb)) {
		atomic64_inc(&n_gso);
		return hook_egress_gso(skb, state);
	}
	return hook_frame(skb, state, 1);
}

static void glue_dev_hook(struct glue_dev *g)
{
	int i;

	if (g->hooked)
		return;
	for (i = 0; i < 2; i++) {
		g->ops[i].hook = i == 0 ? hook_ingress : hook_egress;
		g->ops[i].pf = NFPROTO_NETDEV;
		g->ops[i].hooknum = i == 0 ? NF_NETDEV_INGRESS : NF_NETDEV_EGRESS;
		g->ops[i].priority = 0;
		g->ops[i].dev = g->dev;
	}
	if (nf_register_net_hooks(dev_net(g->dev), g->ops, 2)) {
		pr_warn("zorv_glue: no hooks on %s\n", g->dev->name);
		return;
	}
	g->hooked = true;
}

static void glue_dev_unhook(struct glue_dev *g)
{
	if (!g->hooked)
		return;
	/* Waits for every hook call in flight. */
	nf_unregister_net_hooks(dev_net(g->dev), g->ops, 2);
	g->hooked = false;
}

int32_t KERN_net_register_hooks(void)
{
	struct glue_dev *g;

	if (!may_sleep("KERN_net_register_hooks"))
		return 1;
	rtnl_lock();
	hooks_wanted = true;
	list_for_each_entry(g, &glue_devs, link)
		glue_dev_hook(g);
	rtnl_unlock();
	return 0;
}

void KERN_net_unregister_hooks(void)
{
	struct glue_dev *g;

	if (!may_sleep("KERN_net_unregister_hooks"))
		return;
	rtnl_lock();
	hooks_wanted = false;
	list_for_each_entry(g, &glue_devs, link)
		glue_dev_unhook(g);
	rtnl_unlock();
}

/* ---------------------------------------------------------------- timer */

static struct timer_list glue_timer;
static unsigned long timer_period;
static bool timer_on;

static void glue_timer_fn(struct timer_list *t)
{
	atomic64_inc(&n_timer_ticks);
	CORE("Zorv_DEV_NetTimerCallback", Zorv_DEV_NetTimerCallback());
	if (READ_ONCE(timer_on))
		mod_timer(&glue_timer, jiffies + timer_period);
}

int32_t KERN_InitTimer(uint32_t period_ms)
{
	timer_period = max(1ul, msecs_to_jiffies(period_ms));
	timer_setup(&glue_timer, glue_timer_fn, 0);
	WRITE_ONCE(timer_on, true);
	mod_timer(&glue_timer, jiffies + timer_period);
	return 0;
}

void KERN_DestroyTimer(void)
{
	if (!READ_ONCE(timer_on))
		return;
	WRITE_ONCE(timer_on, false);
	del_timer_sync(&glue_timer);
}

/* The timer's send pass walks the adapters without a lock: it is held off
 * while an adapter is unbound. */
static void timer_pause(void)
{
	if (READ_ONCE(timer_on))
		del_timer_sync(&glue_timer);
}

static void timer_resume(void)
{
	if (READ_ONCE(timer_on))
		mod_timer(&glue_timer, jiffies + timer_period);
}

/* ------------------------------------------------------ interface events */

static int adapter_type(const struct net_device *dev)
{
	if (dev->type == ARPHRD_ETHER && dev->addr_len == ETH_ALEN)
		return 0;
	if (dev->type == ARPHRD_NONE)
		return 2;
	return -1;
}

static void glue_dev_bind(struct net_device *dev)
{
	int type = adapter_type(dev);
	struct glue_dev *g;
	bool skip;

	if (type < 0 || glue_dev_find(dev))
		return;
	kernel_param_lock(THIS_MODULE);
	/* A value written through sysfs keeps its newline. */
	skip = unbound[0] && unbound[0] != '\n' &&
	       !strncmp(dev->name, unbound, strcspn(unbound, "\n"));
	kernel_param_unlock(THIS_MODULE);
	if (skip)
		return;
	g = kzalloc(sizeof(*g), GFP_KERNEL);
	if (!g)
		return;
	g->dev = dev;
	if (!CORE_RET("Zorv_DEVN_BindAdapter",
		      Zorv_DEVN_BindAdapter((KernNetDev *)dev, dev->name, type, dev->addr_len,
					    dev->dev_addr, dev->mtu + dev->hard_header_len))) {
		kfree(g);
		return;
	}
	atomic64_inc(&n_binds);
	dev_hold(dev);
	list_add(&g->link, &glue_devs);
	if (hooks_wanted)
		glue_dev_hook(g);
}

static void glue_dev_unbind(struct glue_dev *g)
{
	glue_dev_unhook(g);
	timer_pause();
	CORE("Zorv_DEVN_UnBindAdapter",
	     Zorv_DEVN_UnBindAdapter((KernNetDev *)g->dev, g->dev->name));
	timer_resume();
	atomic64_inc(&n_unbinds);
	list_del(&g->link);
	dev_put(g->dev);
	kfree(g);
}

static int glue_netdev_event(struct notifier_block *nb, unsigned long event, void *ptr)
{
	struct net_device *dev = netdev_notifier_info_to_dev(ptr);
	struct glue_dev *g;
	KernNetDev *kd = (KernNetDev *)dev;

	if (event == NETDEV_REGISTER) {
		glue_dev_bind(dev);
		return NOTIFY_DONE;
	}
	g = glue_dev_find(dev);
	if (!g)
		return NOTIFY_DONE;
	atomic64_inc(&n_dev_events);
	switch (event) {
	case NETDEV_UNREGISTER:
		glue_dev_unbind(g);
		break;
	case NETDEV_CHANGENAME:
		CORE("Zorv_DEVN_ChangeNameAdapter", Zorv_DEVN_ChangeNameAdapter(kd, dev->name));
		break;
	case NETDEV_CHANGEADDR:
		CORE("Zorv_DEVN_ChangeAddrAdapter",
		     Zorv_DEVN_ChangeAddrAdapter(kd, dev->name, dev->addr_len, dev->dev_addr));
		break;
	case NETDEV_CHANGEMTU:
		CORE("Zorv_DEVN_ChangeMtuAdapter", Zorv_DEVN_ChangeMtuAdapter(kd, dev->name, dev->mtu));
		break;
	case NETDEV_DOWN:
		CORE("Zorv_DEVN_ChangeDOWNAdapter", Zorv_DEVN_ChangeDOWNAdapter(kd, dev->name));
		break;
	case NETDEV_UP:
		CORE("Zorv_DEVN_ChangeUPAdapter", Zorv_DEVN_ChangeUPAdapter(kd, dev->name));
		break;
	}
	return NOTIFY_DONE;
}

static struct notifier_block glue_netdev_nb = { .notifier_call = glue_netdev_event };
static bool netdev_nb_on;

int32_t KERN_register_device_notifier(void)
{
	if (!may_sleep("KERN_register_device_notifier"))
		return 1;
	/* Replays NETDEV_REGISTER for every device that exists. */
	if (register_netdevice_notifier(&glue_netdev_nb))
		return 1;
	netdev_nb_on = true;
	return 0;
}

/* Unbinds every device the glue bound: the core frees their entries. */
void KERN_unregister_device_notifier(void)
{
	struct glue_dev *g, *next;

	if (!netdev_nb_on || !may_sleep("KERN_unregister_device_notifier"))
		return;
	unregister_netdevice_notifier(&glue_netdev_nb);
	netdev_nb_on = false;
	rtnl_lock();
	list_for_each_entry_safe(g, next, &glue_devs, link)
		glue_dev_unbind(g);
	rtnl_unlock();
}

uint32_t KERN_netdev_getaddinfolen(void) { return 0; }

/* ----------------------------------------------------------------- power */

static int glue_pm_event(struct notifier_block *nb, unsigned long event, void *unused)
{
	switch (event) {
	case PM_SUSPEND_PREPARE:
	case PM_HIBERNATION_PREPARE:
		atomic64_inc(&n_pm_events);
		pr_info("zorv_glue: power: standby prepare\n");
		CORE("Zorv_PM_StandByPrepare", Zorv_PM_StandByPrepare());
		break;
	case PM_POST_SUSPEND:
	case PM_POST_HIBERNATION:
		atomic64_inc(&n_pm_events);
		pr_info("zorv_glue: power: resumed\n");
		CORE("Zorv_PM_PostStandBy", Zorv_PM_PostStandBy());
		break;
	}
	return NOTIFY_DONE;
}

static struct notifier_block glue_pm_nb = { .notifier_call = glue_pm_event };
static bool pm_nb_on;

int32_t KERN_register_pm_notifier(void)
{
	if (!may_sleep("KERN_register_pm_notifier") || register_pm_notifier(&glue_pm_nb))
		return 1;
	pm_nb_on = true;
	return 0;
}

void KERN_unregister_pm_notifier(void)
{
	if (pm_nb_on && may_sleep("KERN_unregister_pm_notifier")) {
		unregister_pm_notifier(&glue_pm_nb);
		pm_nb_on = false;
	}
}

/* -------------------------------------------------------- control device */

static long glue_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	struct zorv_glue_request req;
	void __user *ureq = (void __user *)arg;
	u32 size;
	void *buf;

	if (cmd != ZORV_GLUE_IOCTL_CONTROL && cmd != ZORV_GLUE_IOCTL_GUARD)
		return -ENOTTY;
	if (copy_from_user(&req, ureq, sizeof(req)))
		return -EFAULT;
	if (req.length > ZORV_GLUE_MAX_REQUEST)
		return -EINVAL;
	size = req.length;
	buf = kvzalloc(max(size, 1u), GFP_KERNEL);
	if (!buf)
		return -ENOMEM;
	if (copy_from_user(buf, u64_to_user_ptr(req.buffer), size)) {
		kvfree(buf);
		return -EFAULT;
	}
	atomic64_inc(&n_control);
	if (cmd == ZORV_GLUE_IOCTL_GUARD) {
		/* The list trusts the record's own size word: never more than
		 * the buffer holds. */
		if (size < 8 || *(u32 *)buf < 8 || *(u32 *)buf > size) {
			kvfree(buf);
			return -EINVAL;
		}
		atomic64_inc(&n_guard);
		req.result = CORE_RET("Zorv_FS_Ioctl", Zorv_FS_Ioctl(buf));
	} else {
		req.result = CORE_RET("Zorv_Filter_DRV_IoControl_Function",
				      Zorv_Filter_DRV_IoControl_Function(req.code, buf, &req.length));
	}
	if (req.length > size) {
		GLUE_CHECK_FAILED("control request %u: reply of %u bytes in a %u-byte buffer",
				  req.code, req.length, size);
		req.length = size;
	}
	if (copy_to_user(u64_to_user_ptr(req.buffer), buf, req.length) ||
	    copy_to_user(ureq, &req, sizeof(req))) {
		kvfree(buf);
		return -EFAULT;
	}
	kvfree(buf);
	return 0;
}

static const struct file_operations glue_fops = {
	.owner = THIS_MODULE,
	.unlocked_ioctl = glue_ioctl,
	.compat_ioctl = glue_ioctl,
};

static struct miscdevice glue_misc = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = "zorv_glue",
	.fops = &glue_fops,
	.mode = 0600,
};
static bool misc_on;

int32_t KERN_RegisterDevice(uint32_t flags)
{
	if (!may_sleep("KERN_RegisterDevice") || misc_register(&glue_misc))
		return 1;
	misc_on = true;
	return 0;
}

void KERN_DeregisterDevice(void)
{
	if (misc_on && may_sleep("KERN_DeregisterDevice")) {
		misc_deregister(&glue_misc);
		misc_on = false;
	}
}

/* ------------------------------------------------------------ the event */

int32_t KERN_RegisterEvent(void) { return 0; }
void KERN_DeregisterEvent(void) { }

/* Any context: the pid is looked up in the initial namespace. */
int32_t KERN_SendEvent(int32_t pid)
{
	int err = -ESRCH;
	struct pid *p;

	rcu_read_lock();
	p = find_pid_ns(pid, &init_pid_ns);
	if (p)
		err = kill_pid(p, SIGUSR1, 1);
	rcu_read_unlock();
	if (!err)
		atomic64_inc(&n_events);
	return err ? 1 : 0;
}

/* A signal once sent cannot be withdrawn; the service reads the queue. */
int32_t KERN_ClearEvent(int32_t pid) { return 0; }

/* ----------------------------------------------------------------- SIMD */

int32_t KERN_fpu_try_begin(void)
{
	if (raw_cpu_read(simd_open)) {
		GLUE_CHECK_FAILED("KERN_fpu_try_begin: a SIMD section is already open");
		return 0;
	}
	if (!irq_fpu_usable()) {
		atomic64_inc(&n_simd_refused);
		return 0;
	}
	kernel_fpu_begin();
	raw_cpu_inc(simd_open);
	atomic64_inc(&n_simd_sections);
	return 1;
}

void KERN_fpu_end(void)
{
	if (!raw_cpu_read(simd_open)) {
		GLUE_CHECK_FAILED("KERN_fpu_end: no SIMD section open");
		return;
	}
	raw_cpu_dec(simd_open);
	kernel_fpu_end();
}

int32_t KERN_get_random_bytes(void *dst, uint32_t len)
{
	get_random_bytes(dst, len);
	return 0;
}

/* ----------------------------------------------------------------- files */

static atomic64_t n_files_open;

int32_t KERN_fopen(const char *path, void **handle, int32_t flags, int32_t mode)
{
	struct file *f;

	if (!may_sleep("KERN_fopen"))
		return 1;
	f = filp_open(path, O_RDONLY, 0);
	if (IS_ERR(f))
		return 1;
	atomic64_inc(&n_files_open);
	*handle = f;
	return 0;
}

void KERN_fclose(void *handle)
{
	if (!may_sleep("KERN_fclose"))
		return;
	atomic64_dec(&n_files_open);
	filp_close(handle, NULL);
}

int32_t KERN_funlink(const char *path)
{
	struct path p;
	struct dentry *parent;
	int err;

	if (!may_sleep("KERN_funlink"))
		return 1;
	err = kern_path(path, 0, &p);
	if (err)
		return 1;
	err = mnt_want_write(p.mnt);
	if (!err) {
		parent = dget_parent(p.dentry);
		inode_lock_nested(d_inode(parent), I_MUTEX_PARENT);
		if (p.dentry->d_parent == parent && d_is_reg(p.dentry))
			err = vfs_unlink(mnt_user_ns(p.mnt), d_inode(parent), p.dentry, NULL);
		else
			err = -ENOENT;
		inode_unlock(d_inode(parent));
		dput(parent);
		mnt_drop_write(p.mnt);
	}
	path_put(&p);
	return err ? 1 : 0;
}

int32_t KERN_fnamecmp(const char *a, uint32_t alen, const char *b, uint32_t blen)
{
	return alen == blen && memcmp(a, b, alen) == 0 ? 0 : 1;
}

static void guard_save_fn(struct work_struct *w)
{
	CORE("Zorv_FS_SaveGuardCfg", Zorv_FS_SaveGuardCfg());
}
static DECLARE_WORK(guard_save_work, guard_save_fn);

void KERN_queue_fsguardcfgsave(void) { schedule_work(&guard_save_work); }

/* -------------------------------------------------------------- selftest */

/* Breaks every rule once, through the same checks a core call meets. */
static void run_selftest(void)
{
	KernLockSlot slot = { 0 };
	KernNetBuf hooked = { 0 };
	void *leak;

	pr_info("zorv_glue: selftest: breaking every rule once\n");
	KERN_spin_lock_init(&slot);
	/* A core call that returns with a core lock held. */
	CORE("selftest: lock left held", KERN_spin_lock_lock(&slot));
	/* Something that may sleep, and a frame handed over, under that lock. */
	may_sleep("selftest: KERN_fopen");
	hand_over_allowed("selftest: KERN_netbuf_queue_send");
	KERN_spin_lock_unlock(&slot);
	KERN_spin_lock_free(&slot);
	/* A SIMD section left open by a core call. */
	if (CORE_RET("selftest: SIMD section left open", KERN_fpu_try_begin()))
		KERN_fpu_end();
	/* A hooked frame freed as if it were the core's. */
	KERN_netbuf_free(&hooked);
	/* An allocation never returned: reported at unload. */
	leak = KERN_kmalloc(64);
	(void)leak;
}

/* --------------------------------------------------------------- module */

static void print_counters(void)
{
	pr_info("zorv_glue: counters: core calls %lld, check failures %lld, allocations %lld (%lld may sleep), packet buffers %lld, frames in %lld, out %lld, taken %lld, sent %lld, delivered %lld, timer ticks %lld, SIMD sections %lld (refused %lld), events %lld, power events %lld, control requests %lld (guard requests %lld), binds %lld, unbinds %lld, interface events %lld, offload packets cut %lld, passed %lld\n",
		atomic64_read(&n_core_calls), atomic64_read(&n_check_failures),
		atomic64_read(&n_allocs), atomic64_read(&n_sleeping_allocs),
		atomic64_read(&n_netbufs), atomic64_read(&n_frames_in),
		atomic64_read(&n_frames_out), atomic64_read(&n_frames_taken),
		atomic64_read(&n_sent), atomic64_read(&n_delivered),
		atomic64_read(&n_timer_ticks), atomic64_read(&n_simd_sections),
		atomic64_read(&n_simd_refused), atomic64_read(&n_events),
		atomic64_read(&n_pm_events), atomic64_read(&n_control), atomic64_read(&n_guard),
		atomic64_read(&n_binds), atomic64_read(&n_unbinds),
		atomic64_read(&n_dev_events), atomic64_read(&n_gso), atomic64_read(&n_gso_passed));
}

static int __init zorv_glue_init(void)
{
	int32_t r;

	r = CORE_RET("Zorv_init_module", Zorv_init_module());
	if (r != 0) {
		CORE("Zorv_cleanup_module", Zorv_cleanup_module());
		pr_err("zorv_glue: the core did not start (%d)\n", r);
		return -EIO;
	}
	r = CORE_RET("Zorv_FS_init_module", Zorv_FS_init_module());
	if (r != 0)
		pr_warn("zorv_glue: the guarded-file list did not start (%d)\n", r);
	pr_info("zorv_glue: loaded\n");
	if (selftest)
		run_selftest();
	return 0;
}

static void __exit zorv_glue_exit(void)
{
	s64 allocs, netbufs, locks, files;

	flush_work(&guard_save_work);
	CORE("Zorv_FS_cleanup_module", Zorv_FS_cleanup_module());
	CORE("Zorv_cleanup_module", Zorv_cleanup_module());
	cancel_work_sync(&guard_save_work);
	print_counters();
	allocs = atomic64_read(&n_allocs_live);
	netbufs = atomic64_read(&n_netbufs_live);
	locks = atomic64_read(&n_locks_live);
	files = atomic64_read(&n_files_open);
	pr_info("zorv_glue: at unload: %lld allocations, %lld packet buffers, %lld locks, %lld files still held\n",
		allocs, netbufs, locks, files);
	if (allocs || netbufs || locks || files)
		pr_err("zorv_glue: LEAK: %lld allocations, %lld packet buffers, %lld locks, %lld files not returned\n",
		       allocs, netbufs, locks, files);
	pr_info("zorv_glue: unloaded\n");
}

module_init(zorv_glue_init);
module_exit(zorv_glue_exit);
MODULE_DESCRIPTION("Test glue of the kernel core");
MODULE_LICENSE("GPL");
