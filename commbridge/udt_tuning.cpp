#include "commbridge/udt_tuning.h"

#include <udt.h>
#include <ccc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

namespace commbridge {
namespace {

constexpr int kUdpBuffer = 8 << 20;
constexpr int kUdtReceiveBuffer = 16 << 20;
constexpr int kUdtSendBuffer = 16 << 20;
constexpr int kSegmentPayload = 8242 - 28;     // what UDT counts its receive buffer in
constexpr int kDatagramCost = 2 * 8242 + 256;  // the kernel's count of one datagram of the peers' size

int systemLimit(const char* file, int fallback) {
    std::ifstream in(file);
    long long value = 0;
    if (!(in >> value) || value <= 0) return fallback;
    return static_cast<int>(std::min<long long>(value, 1LL << 30));
}

// The datagrams of the peers' size a receiving UDP buffer holds for sure:
// each takes 16,640 bytes of the kernel's count on loopback, and the kernel
// gives back what read datagrams took only in batches of a quarter of the
// buffer (with the whole buffer in flight datagrams were still dropped; at
// three quarters none).
int udpBufferPackets() { return std::max(32, grantedUdpReceiveBuffer() / kDatagramCost * 3 / 4); }

std::atomic<bool> stockControl{false};
std::atomic<bool> stockSendBuffer{false};

// UDT's rate control (its native algorithm, rebuilt here because the library
// does not export its class) with four changes, none of which shows on the
// wire:
// - UDT leaves slow start at the first loss or time-out and then paces
//   packets at the receiver's delivery rate as the sender knows it. That
//   figure starts at 16 packets a second and moves an eighth of the way
//   towards each measurement the receiver reports, so a loss among the first
//   packets of a connection left it sending 12-16 packets a second and rising
//   slowly: 100 small files took 3 s instead of 50 ms. Here the rate after
//   that first loss is at least what the congestion window carried.
// - The library's pacing timer waits in steps of up to 10 ms (its build does
//   not spin): a sender ahead of its schedule by a microsecond sleeps that
//   long and then sends what it owes in one burst, and what a full window
//   cuts from that burst is lost. A rate at which one such burst is more
//   than a quarter of the window is therefore not paced at all: the windows
//   govern it, as they do in slow start, the congestion window following
//   the receiver's delivery rate. The rate the algorithm reaches is kept
//   either way, so losses that slow it below that line pace again.
// - The congestion window never passes what a receiving UDP buffer holds:
//   more in flight is what the kernel drops when UDT's receiving thread falls
//   behind for a moment.
// - When the receiver's last acknowledgement left little room (its reader
//   waits for a slow disk), the rest of the window goes out paced instead of
//   in one burst (see below).
// The receiving side acknowledges every millisecond and every 16 packets
// instead of every 10 ms: UDT hands data to the reader and opens the
// sender's flow window only with a full acknowledgement, and a window that
// closed while the reader was busy otherwise stays closed until UDT's idle
// sweep, 100 ms later. That acknowledgement goes only when a packet arrives:
// a window sent to its end in one burst, acknowledged before the reader made
// room, left both sides waiting for the sweep; paced, one of its last
// packets arrives after the reader made room and brings the wider window
// back.
class PeerCongestionControl : public CCC {
public:
    void init() override {
        interval_ = m_iSYNInterval;
        setACKTimer(kAckPeriodUs);
        setACKInterval(kAckEveryPackets);
        lastRateChange_ = now();
        lastAck_ = m_iSndCurrSeqNo;
        lastDecreaseSeq_ = m_iSndCurrSeqNo == 0 ? kMaxSeq : m_iSndCurrSeqNo - 1;
        inFlight_ = std::min<double>(m_dMaxCWndSize, udpBufferPackets());
        m_dCWndSize = std::min(16.0, inFlight_);
        setPeriod(1);
    }
    void onACK(int32_t ack) override;
    void onLoss(const int32_t* losses, int size) override;
    void onTimeout() override {
        if (slowStart_) leaveSlowStart();
    }

private:
    static constexpr int32_t kMaxSeq = 0x7FFFFFFF;
    static constexpr int kAckPeriodUs = 1000;
    static constexpr int kAckEveryPackets = 16;
    static constexpr double kTimerStepUs = 10000;
    static constexpr double kBurstsPerWindow = 4;
    static constexpr int kLowWindow = 4 * kAckEveryPackets;
    static constexpr double kTrickleUs = kAckPeriodUs;
    static int64_t now() {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    // Sequence numbers are 31 bits and wrap.
    static int seqCompare(int32_t a, int32_t b) { return std::abs(a - b) < (1 << 30) ? a - b : b - a; }
    static int seqLength(int32_t from, int32_t to) {
        return static_cast<int>(from <= to ? int64_t {to} - from + 1 : int64_t {to} - from + kMaxSeq + 2);
    }

    // period_ is the algorithm's own; the socket paces only when the timer
    // can keep that pace.
    void setPeriod(double period) {
        period_ = period;
        m_dPktSndPeriod = period_ * inFlight_ < kBurstsPerWindow * kTimerStepUs ? 1 : period_;
        if (lowWindow_) m_dPktSndPeriod = std::max(m_dPktSndPeriod, kTrickleUs);
    }
    void leaveSlowStart() {
        slowStart_ = false;
        const double windowPeriod = (m_iRTT + interval_) / std::max(m_dCWndSize, 2.0);
        const double deliveryPeriod = m_iRcvRate > 0 ? 1000000.0 / m_iRcvRate : windowPeriod;
        setPeriod(std::min(deliveryPeriod, windowPeriod));
    }
    void decrease() {
        setPeriod(std::ceil(period_ * 1.125));
        lastDecreaseSeq_ = m_iSndCurrSeqNo;
    }

    int interval_ = 10000;
    bool lowWindow_ = false;  // the receiver's last acknowledgement left little room
    double inFlight_ = 32;  // the most the congestion window allows
    double period_ = 1;
    int64_t lastRateChange_ = 0;
    bool slowStart_ = true;
    bool loss_ = false;
    int32_t lastAck_ = 0;
    int32_t lastDecreaseSeq_ = 0;
    double lastDecreasePeriod_ = 1;
    int nakCount_ = 0;
    int averageNaks_ = 0;
    int decreaseRandom_ = 1;
    int decreases_ = 0;
    std::minstd_rand random_;
};

// Once per rate interval: the window grows by what was acknowledged during
// slow start; afterwards it follows the delivery rate and the sending period
// shrinks by an amount set by the spare bandwidth, unless a loss came since.
void PeerCongestionControl::onACK(int32_t ack) {
    if (const CPerfMon* perf = getPerfInfo()) {
        const bool low = perf->pktFlowWindow < kLowWindow;
        if (low != lowWindow_) {
            lowWindow_ = low;
            setPeriod(period_);
        }
    }
    const int64_t t = now();
    if (t - lastRateChange_ < interval_) return;
    lastRateChange_ = t;
    if (slowStart_) {
        m_dCWndSize += seqLength(lastAck_, ack);
        lastAck_ = ack;
        if (m_dCWndSize >= inFlight_) {
            m_dCWndSize = inFlight_;
            leaveSlowStart();
        }
        return;
    }
    m_dCWndSize = std::min(m_iRcvRate / 1000000.0 * (m_iRTT + interval_) + 16, inFlight_);
    if (loss_) {
        loss_ = false;
        return;
    }
    int64_t spare = static_cast<int64_t>(m_iBandwidth - 1000000.0 / period_);
    if (period_ > lastDecreasePeriod_ && m_iBandwidth / 9 < spare) spare = m_iBandwidth / 9;
    // At least 0.01 packets a second more per interval, as UDT 4.11 has it.
    constexpr double kLeastIncrease = 0.01;
    double increase = kLeastIncrease;
    if (spare > 0)
        increase = std::max(kLeastIncrease,
                            std::pow(10.0, std::ceil(std::log10(spare * m_iMSS * 8.0))) * 0.0000015 / m_iMSS);
    setPeriod((period_ * interval_) / (period_ * increase + interval_));
}

// A loss report ends slow start; in a new congestion period the rate drops by
// an eighth, and within one at most five more times, at random report counts
// so that connections sharing a link do not back off in step.
void PeerCongestionControl::onLoss(const int32_t* losses, int size) {
    if (slowStart_) {
        leaveSlowStart();
        return;
    }
    loss_ = true;
    // The list points into the received packet, not always aligned.
    int32_t first = 0;
    if (size > 0) std::memcpy(&first, losses, sizeof first);
    if (size > 0 && seqCompare(first & kMaxSeq, lastDecreaseSeq_) > 0) {
        lastDecreasePeriod_ = period_;
        decrease();
        averageNaks_ = static_cast<int>(std::ceil(averageNaks_ * 0.875 + nakCount_ * 0.125));
        nakCount_ = 1;
        decreases_ = 1;
        random_.seed(static_cast<unsigned>(lastDecreaseSeq_) + 1);
        decreaseRandom_ = std::max(1, static_cast<int>(std::ceil(averageNaks_ * (random_() / double(random_.max())))));
    } else if (decreases_++ < 5 && ++nakCount_ % decreaseRandom_ == 0) {
        decrease();
    }
}

}  // namespace

int grantedUdpReceiveBuffer() {
    // The kernel caps the request at rmem_max and then doubles it for its
    // own bookkeeping.
    static const int granted = 2 * std::min(kUdpBuffer, systemLimit("/proc/sys/net/core/rmem_max", 212992));
    return granted;
}

void tunePeerSocket(int socket) {
    // UDT's own send buffer is what a sender may write ahead of the wire:
    // 8,192 packets unless set, 67 MB at the peers' packet size. UDT's
    // sending thread sets the pace of a large file, and it copies out bytes
    // written that far ahead, most likely no longer in the processors'
    // caches. With 16 MiB, which still holds far more than is ever in
    // flight, a 1 GB file on loopback went 870 MB/s against 781 (medians of
    // interleaved runs; docs/transfer-speed.md).
    int sendBuffer = kUdtSendBuffer;
    if (!stockSendBuffer.load()) UDT::setsockopt(socket, 0, UDT_SNDBUF, &sendBuffer, sizeof sendBuffer);
    int udp = kUdpBuffer;
    UDT::setsockopt(socket, 0, UDP_RCVBUF, &udp, sizeof udp);
    UDT::setsockopt(socket, 0, UDP_SNDBUF, &udp, sizeof udp);
    // UDT's own buffer holds what arrived until the reader takes it; it costs
    // memory only while data waits, and a reader held up for a moment (a
    // slow write) must not close the sender's window. The flow window is as
    // large: the library sizes its loss lists by it, so no sender may have
    // more in flight than that (what is in flight is held to the UDP buffer
    // by the congestion control instead).
    int window = kUdtReceiveBuffer / kSegmentPayload;
    UDT::setsockopt(socket, 0, UDT_FC, &window, sizeof window);
    int udtBuffer = window * kSegmentPayload;
    UDT::setsockopt(socket, 0, UDT_RCVBUF, &udtBuffer, sizeof udtBuffer);
    if (!stockControl.load()) {
        CCCFactory<PeerCongestionControl> control;  // UDT keeps a copy
        UDT::setsockopt(socket, 0, UDT_CC, &control, sizeof control);
    }
}

void useStockCongestionControl(bool stock) { stockControl.store(stock); }

void useStockSendBuffer(bool stock) { stockSendBuffer.store(stock); }

}  // namespace commbridge
