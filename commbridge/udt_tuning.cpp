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
constexpr int kSegmentPayload = 8242 - 44;  // UDT's payload in a segment of the peers' size

std::atomic<bool> stockControl{false};

// UDT's rate control (its native algorithm, rebuilt here because the library
// does not export its class) with one change. UDT leaves slow start at the
// first loss or time-out and then paces packets at the receiver's delivery
// rate as the sender knows it. That figure starts at 16 packets a second and
// moves an eighth of the way towards each measurement the receiver reports,
// so a loss among the first packets of a connection left it sending 12-16
// packets a second and rising slowly: 100 small files took 3 s instead of
// 50 ms, and more on a loaded machine. Here the rate after that first loss is
// at least what the congestion window carried: its packets per round trip and
// rate interval. Everything else is UDT's; nothing on the wire changes.
class PeerCongestionControl : public CCC {
public:
    void init() override {
        interval_ = m_iSYNInterval;
        setACKTimer(interval_);
        lastRateChange_ = now();
        lastAck_ = m_iSndCurrSeqNo;
        lastDecreaseSeq_ = m_iSndCurrSeqNo == 0 ? kMaxSeq : m_iSndCurrSeqNo - 1;
        m_dCWndSize = 16;
        m_dPktSndPeriod = 1;
    }
    void onACK(int32_t ack) override;
    void onLoss(const int32_t* losses, int size) override;
    void onTimeout() override {
        if (slowStart_) leaveSlowStart();
    }

private:
    static constexpr int32_t kMaxSeq = 0x7FFFFFFF;
    static int64_t now() {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    // Sequence numbers are 31 bits and wrap.
    static int seqCompare(int32_t a, int32_t b) { return std::abs(a - b) < (1 << 30) ? a - b : b - a; }
    static int seqLength(int32_t from, int32_t to) {
        return static_cast<int>(from <= to ? int64_t {to} - from + 1 : int64_t {to} - from + kMaxSeq + 2);
    }

    void leaveSlowStart() {
        slowStart_ = false;
        const double windowPeriod = (m_iRTT + interval_) / std::max(m_dCWndSize, 2.0);
        const double deliveryPeriod = m_iRcvRate > 0 ? 1000000.0 / m_iRcvRate : windowPeriod;
        m_dPktSndPeriod = std::min(deliveryPeriod, windowPeriod);
    }
    void decrease() {
        m_dPktSndPeriod = std::ceil(m_dPktSndPeriod * 1.125);
        lastDecreaseSeq_ = m_iSndCurrSeqNo;
    }

    int interval_ = 10000;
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
    const int64_t t = now();
    if (t - lastRateChange_ < interval_) return;
    lastRateChange_ = t;
    if (slowStart_) {
        m_dCWndSize += seqLength(lastAck_, ack);
        lastAck_ = ack;
        if (m_dCWndSize > m_dMaxCWndSize) leaveSlowStart();
        return;
    }
    m_dCWndSize = m_iRcvRate / 1000000.0 * (m_iRTT + interval_) + 16;
    if (loss_) {
        loss_ = false;
        return;
    }
    int64_t spare = static_cast<int64_t>(m_iBandwidth - 1000000.0 / m_dPktSndPeriod);
    if (m_dPktSndPeriod > lastDecreasePeriod_ && m_iBandwidth / 9 < spare) spare = m_iBandwidth / 9;
    // At least 0.01 packets a second more per interval, as UDT 4.11 has it.
    constexpr double kLeastIncrease = 0.01;
    double increase = kLeastIncrease;
    if (spare > 0)
        increase = std::max(kLeastIncrease,
                            std::pow(10.0, std::ceil(std::log10(spare * m_iMSS * 8.0))) * 0.0000015 / m_iMSS);
    m_dPktSndPeriod = (m_dPktSndPeriod * interval_) / (m_dPktSndPeriod * increase + interval_);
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
        lastDecreasePeriod_ = m_dPktSndPeriod;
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

int systemLimit(const char* file, int fallback) {
    std::ifstream in(file);
    long long value = 0;
    if (!(in >> value) || value <= 0) return fallback;
    return static_cast<int>(std::min<long long>(value, 1LL << 30));
}

}  // namespace

int grantedUdpReceiveBuffer() {
    // The kernel caps the request at rmem_max and then doubles it for its
    // own bookkeeping.
    static const int granted = 2 * std::min(kUdpBuffer, systemLimit("/proc/sys/net/core/rmem_max", 212992));
    return granted;
}

void tunePeerSocket(int socket) {
    int udp = kUdpBuffer;
    UDT::setsockopt(socket, 0, UDP_RCVBUF, &udp, sizeof udp);
    UDT::setsockopt(socket, 0, UDP_SNDBUF, &udp, sizeof udp);
    // A datagram of 8 KiB takes up to twice its size of the kernel's count
    // on its way in. UDT opens its flow window again only with a full
    // acknowledgement (every 10 ms), so the window also caps the rate: at
    // three eighths of the granted buffer no datagram was dropped but a
    // loopback stream got half its speed; at three quarters the drops were a
    // tenth of UDT's defaults at the same speed.
    const int receive = grantedUdpReceiveBuffer() / 4 * 3;
    int window = std::max(32, receive / kSegmentPayload);
    UDT::setsockopt(socket, 0, UDT_FC, &window, sizeof window);
    int udtBuffer = window * kSegmentPayload;
    UDT::setsockopt(socket, 0, UDT_RCVBUF, &udtBuffer, sizeof udtBuffer);
    if (!stockControl.load()) {
        CCCFactory<PeerCongestionControl> control;  // UDT keeps a copy
        UDT::setsockopt(socket, 0, UDT_CC, &control, sizeof control);
    }
}

void useStockCongestionControl(bool stock) { stockControl.store(stock); }

}  // namespace commbridge
