// Radio settings read from the host's module variables and decoded from BCD
// into plain decimal numbers.
//
// All are exact integer decoding of the word the host holds (the tests in
// tests/navlib/radio_readers_test.cpp pin each one). The domain is the
// host's BCD words for the setting; any other word decodes by the same
// arithmetic, and a variable the host does not fill reads as word 0.
#pragma once

// Exact (RadioReaders.ComMhzByBand). Domain: words 0x1000 to 0x3999.
double radio_com_mhz(int var_id);
// Exact (RadioReaders.ComAndNavHundredths). Domain: any word.
double radio_com_hundredths(int var_id);
// Exact (RadioReaders.NavMhzByBand). Domain: words 0x0000 to 0x1999.
double radio_nav_mhz(int var_id);
// Exact (RadioReaders.ComAndNavHundredths). Domain: any word.
double radio_nav_hundredths(int var_id);
// Exact (RadioReaders.AdfReadsFrequencyThenExtension). Domain: variable 16
// 0x000 to 0x999, variable 18 below 0x200.
double radio_adf_khz();
// Exact (RadioReaders.AdfReadsFrequencyThenExtension). Domain: variable 18
// below 0x200.
double radio_adf_tenths();
// Exact (RadioReaders.Bcd4Decimal). Domain: words 0x0000 to 0x9999.
double radio_bcd4_decimal(int var_id);
