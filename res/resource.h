// Resource and control identifiers, shared by the resource script and both front ends.
#pragma once

#define IDD_MAIN 1000
#define IDI_APP 400

#define IDC_AMPLITUDE 200
#define IDC_OCTAVE_2 500
#define IDC_OCTAVE_3 501
#define IDC_OCTAVE_4 502
#define IDC_OCTAVE_5 503
#define IDC_OCTAVE_6 504
#define IDC_NOTE_C 510
#define IDC_NOTE_CS 511
#define IDC_NOTE_D 512
#define IDC_NOTE_DS 513
#define IDC_NOTE_E 514
#define IDC_NOTE_F 515
#define IDC_NOTE_FS 516
#define IDC_NOTE_G 517
#define IDC_NOTE_GS 518
#define IDC_NOTE_A 519
#define IDC_NOTE_AS 520
#define IDC_NOTE_B 521
#define IDC_RESET 522
#define IDC_A4_TUNING 600
#define IDC_READOUT 601
#define IDC_TEMPERAMENT 602
#define IDC_KEY 603
#define IDC_VOICE 604
