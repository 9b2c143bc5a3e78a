#pragma once
// A printer-share notice as a peer sends it (request 1002): the description
// of a shared printer that its owner announces. The peer sessions read it;
// the network identity object keeps a list of them.

#include <cstdint>
#include <string>

class PrintShareNotice {
public:
    PrintShareNotice() = default;
    ~PrintShareNotice() = default;

    void setFirstText(std::string v) { firstText_ = std::move(v); }
    void setSecondText(std::string v) { secondText_ = std::move(v); }
    void setThirdText(std::string v) { thirdText_ = std::move(v); }
    void setFourthText(std::string v) { fourthText_ = std::move(v); }
    void setFirstNumber(std::int32_t v) { firstNumber_ = v; }
    void setSecondNumber(std::int32_t v) { secondNumber_ = v; }
    void setThirdNumber(std::int32_t v) { thirdNumber_ = v; }

    std::string firstText() const { return firstText_; }
    std::string secondText() const { return secondText_; }
    std::string thirdText() const { return thirdText_; }
    std::string fourthText() const { return fourthText_; }
    std::int32_t firstNumber() const { return firstNumber_; }
    std::int32_t secondNumber() const { return secondNumber_; }
    std::int32_t thirdNumber() const { return thirdNumber_; }

private:
    std::string firstText_;
    std::string secondText_;
    std::string thirdText_;
    std::string fourthText_;
    std::int32_t firstNumber_ = 0;
    std::int32_t secondNumber_ = 1;
    std::int32_t thirdNumber_ = 1;
};
