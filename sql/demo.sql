-- A demo plant: the signal layout, calibration tables and value columns that
-- the simulator (tools/devsim, demo maps under tools/devsim/) serves.
-- Load after schema.sql:  mariadb -u root -p vireya < sql/demo.sql

-- Line 1: JUMO controllers (slaves 1 and 3) and the ITM-22 meter (slave 2);
-- line 2: the TRM-202 regulator (slave 1). CALC signals are computed.
DELETE FROM `signal`;
INSERT INTO `signal` VALUES
  ('JUMO',   'PLS',   1, 53, 1, 1, 0, 'READ'),
  ('JUMO',   'TNK23', 1, 55, 1, 1, 0, 'READ'),
  ('JUMO',   'G2',    3, 53, 1, 1, 0, 'READ'),
  ('JUMO',   'G23',   3, 55, 1, 1, 0, 'READ'),
  ('JUMO',   'AR1',   1, 35, 0, 0, 0, 'READ'),
  ('JUMO',   '_PLSZ', 1, 61, 1, 1, 0, 'WRITE'),
  ('ITM22',  'G41',   2, 10, 1, 1, 0, 'READ'),
  ('ITM22',  'G_1T1', 2, 12, 0, 0, 0, 'READ'),
  ('TRM202', 'T1',    1, 4,  1, 1, 0, 'READ'),
  ('TRM202', 'T2',    1, 6,  1, 1, 0, 'READ'),
  ('CALC',   'RAB',   0, 0,  0, 0, 0, 'READ'),
  ('CALC',   'RN',    0, 0,  0, 0, 0, 'READ');

-- Calibration: PLS is a 4..20 mA density transmitter scaled to 1.0..2.5 g/cm3;
-- G_1T1 is a counter in tenths; the temperatures read 1:1.
DELETE FROM kalibr;
INSERT INTO kalibr (SignalName, AVal, FVal) VALUES
  ('PLS', 4, 1.0), ('PLS', 12, 1.9), ('PLS', 20, 2.5),
  ('TNK23', 0, 0), ('TNK23', 100, 50),
  ('G2', 0, 0), ('G2', 100, 100),
  ('G23', 0, 0), ('G23', 100, 100),
  ('G41', 0, 0), ('G41', 1000, 250),
  ('G_1T1', 0, 0), ('G_1T1', 10000, 1000),
  ('AR1', 0, 0), ('AR1', 1000, 100),
  ('T1', 0, 0), ('T1', 100, 100),
  ('T2', 0, 0), ('T2', 100, 100),
  ('RAB', 0, 0), ('RAB', 1, 1),
  ('RN', 0, 0), ('RN', 1, 1),
  ('_PLSZ', 0, 0), ('_PLSZ', 100, 100);

-- Value columns for every signal (pu_data all, last_state those read).
DROP TABLE IF EXISTS pu_data;
CREATE TABLE pu_data (
  RecMoment DATETIME NOT NULL PRIMARY KEY,
  PLS DOUBLE, TNK23 DOUBLE, G2 DOUBLE, G23 DOUBLE, AR1 DOUBLE, _PLSZ DOUBLE,
  G41 DOUBLE, G_1T1 DOUBLE, T1 DOUBLE, T2 DOUBLE, RAB DOUBLE, RN DOUBLE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

DROP TABLE IF EXISTS last_state;
CREATE TABLE last_state (
  id BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY INVISIBLE,
  RecMoment DATETIME,
  PLS DOUBLE, TNK23 DOUBLE, G2 DOUBLE, G23 DOUBLE, AR1 DOUBLE,
  G41 DOUBLE, G_1T1 DOUBLE, T1 DOUBLE, T2 DOUBLE, RAB DOUBLE, RN DOUBLE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

REPLACE INTO setup (ConstName, ConstVal, Comment) VALUES ('MIN_PLS', 1.5, '');
