#include "link/iic.h"

#include "link/lptport.h"
#include "link/timing.h"

int IIC_START(unsigned char SlaveAddr) {
    SDA_HI();
    SCL_HI();
    Delay();
    SDA_LO();  // SDA falls while SCL is high: the start condition
    Delay();
    SCL_LO();
    return IIC_SEND(SlaveAddr);
}

int IIC_SEND(int data) {
    for (int mask = 0x80; mask != 0; mask >>= 1) {
        if (data & mask)
            SDA_HI();
        else
            SDA_LO();
        Delay();
        SCL_HI();
        Delay();
        SCL_LO();
    }
    SDA_HI();  // the receiver answers on SDA during the ninth clock
    Delay();
    SCL_HI();
    int ack = getSDA();
    Delay();
    SCL_LO();
    Delay();
    return ack;
}

int IIC_RECEIVE() {
    int value = 0;
    for (int mask = 0x80; mask != 0; mask >>= 1) {
        SCL_HI();
        Delay();
        if (getSDA() == 1) value |= mask;
        SCL_LO();
        Delay();
    }
    return value;
}

int IIC_READ(int last) {
    SDA_HI();  // the sender drives SDA
    int value = IIC_RECEIVE();
    if (last)
        SDA_HI();  // not acknowledged: the read ends here
    else
        SDA_LO();  // acknowledged: one more byte wanted
    Delay();
    SCL_HI();
    Delay();
    SCL_LO();
    Delay();
    SDA_HI();
    Delay();
    return value;
}

void IIC_STOP() {
    SCL_LO();
    SDA_LO();
    Delay();
    SCL_HI();
    Delay();
    SDA_HI();  // SDA rises while SCL is high: the stop condition
}

int IIC_RECOVER() {
    SDA_HI();
    for (int pulse = 0; pulse < link_timing::kRecoveryClocks; ++pulse) {
        SCL_LO();
        Delay();
        SCL_HI();
        Delay();
        if (getSCL() == 0) return 0;
        if (getSDA() == 1) {
            IIC_STOP();
            return 1;
        }
    }
    return 0;
}
