#pragma once
// Gives the remote print sender what it takes from the UI driver and the
// data models: the signed-in account, the chosen printer, the look-up of its
// owner's machines, tray messages, error reports, the print queue and the
// paper refresh.

#include "app/service/peers/print_sender.h"

class UiDriverManager;

// The look-up of the machines that offer the printer named by a printer
// choice key (1000000 + seat, 2000000 + followed printer, 3000000 + LAN
// printer). Runs on the sender's thread; the models guard their lists.
peers::PrinterOwner findPrinterOwner(int printerKey);

// The sender's hooks bound to `ui`, which must outlive the job.
peers::PrintSenderHooks printSenderHooks(UiDriverManager& ui);
