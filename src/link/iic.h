// The I2C byte layer on the line driver of lptport.h.
//
// A write transfer is IIC_START with an even address, any number of IIC_SEND,
// then IIC_STOP; a read transfer is IIC_START with an odd address, IIC_READ
// once a byte (last nonzero on the final one), then IIC_STOP. Between two
// calls SCL is held low, so a caller may take any time between bytes.
//
// Acknowledge results: 0 = the receiver acknowledged, 1 = it did not.
#pragma once

// Expects an idle bus. Start condition, then the address byte (direction bit
// included). Returns its acknowledge result; leaves SCL low, SDA released.
int IIC_START(unsigned char SlaveAddr);
// Expects SCL low. Sends bits 7-0 of `data` and clocks the acknowledge bit.
// Returns the acknowledge result; leaves SCL low, SDA released.
int IIC_SEND(int data);
// Expects SCL low and SDA released by the master. Clocks in eight bits, MSB
// first; returns the byte (0-255). Does not clock the acknowledge bit.
int IIC_RECEIVE();
// Expects SCL low. Receives one byte and answers it: acknowledged when `last`
// is 0, not acknowledged when it is nonzero. Leaves SCL low, SDA released.
int IIC_READ(int last);
// Stop condition; leaves both lines released (an idle bus).
void IIC_STOP();
// Expects SCL high and SDA held low by a device: a slave left in the middle
// of a transfer (a read abandoned when the program was killed) waits for
// clocks that never come. Clocks SCL, up to nine times, until SDA reads high
// (the slave sends out its byte, then takes the missing acknowledge as the
// end), then sends a stop. 1 = SDA released and the stop sent; 0 = SDA still
// held low, or SCL held low too.
int IIC_RECOVER();
