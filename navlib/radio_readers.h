// Radio settings read from the host's module variables and decoded from BCD
// into plain decimal numbers.
#pragma once

double radio_com_mhz(int var_id);
double radio_com_hundredths(int var_id);
double radio_nav_mhz(int var_id);
double radio_nav_hundredths(int var_id);
double radio_adf_khz();
double radio_adf_tenths();
double radio_bcd4_decimal(int var_id);
