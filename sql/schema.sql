-- Database of the reception service: the seven tables it reads and writes.
-- The service never creates them; run this once when installing:
--   mariadb -u root -p < sql/schema.sql
-- The layout below is already at database version 2.01 (the BaseVer row), so
-- the start-up upgrade finds nothing to do and adds no signal of its own.
-- Every table has a primary key, which a MariaDB Galera cluster needs to
-- replicate it well. Tables without a key of their own data get an invisible
-- `id`: SELECT * and INSERT without a column list do not see it.

CREATE DATABASE IF NOT EXISTS vireya CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
USE vireya;

-- Configured signals; rows are inserted without a column list, so the
-- column order matters. A signal's name is also its column name, so unique.
CREATE TABLE IF NOT EXISTS `signal` (
  BusName      CHAR(10) NOT NULL,
  SignalName   CHAR(20) NOT NULL PRIMARY KEY,
  DevNum       INT,
  Addr         INT,
  Kind         INT,
  InverseBytes INT,
  InverseWords INT,
  Direction    CHAR(10)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Calibration points: hardware value AVal becomes physical value FVal.
CREATE TABLE IF NOT EXISTS kalibr (
  id         BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY INVISIBLE,
  SignalName VARCHAR(20) NOT NULL,
  AVal       DOUBLE,
  FVal       DOUBLE,
  KEY kalibr_signal (SignalName, AVal)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Per-minute averages, one DOUBLE column per signal of the plant, added by
-- the installer (see sql/demo.sql). An empty `signal` table is filled from
-- these columns at the service's first start.
CREATE TABLE IF NOT EXISTS pu_data (
  RecMoment DATETIME NOT NULL PRIMARY KEY
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The current state: exactly one row, one DOUBLE column per signal that is
-- read, added by the installer like those of pu_data.
CREATE TABLE IF NOT EXISTS last_state (
  id        BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY INVISIBLE,
  RecMoment DATETIME
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Named constants such as the database version and MIN_PLS.
CREATE TABLE IF NOT EXISTS setup (
  ConstName VARCHAR(50) NOT NULL PRIMARY KEY,
  ConstVal  DOUBLE NULL,
  Comment   VARCHAR(255)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Setpoint tasks: any client inserts a row to give a new density setpoint.
CREATE TABLE IF NOT EXISTS control_vector (
  id        BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY INVISIBLE,
  RecMoment DATETIME NOT NULL,
  UserName  VARCHAR(100),
  _PLSZ     DOUBLE,
  KEY control_vector_moment (RecMoment)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Operator journal.
CREATE TABLE IF NOT EXISTS control_log (
  id          BIGINT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY INVISIBLE,
  RecMoment   DATETIME NOT NULL,
  NPP         INT,
  MessageText TEXT,
  MessageKind VARCHAR(100) NULL,
  KEY control_log_moment (RecMoment, NPP)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

INSERT IGNORE INTO setup (ConstName, ConstVal, Comment) VALUES ('BaseVer', 2.01, 'Версия БД');

-- The service's account needs these privileges and no others (README, "The
-- service's account"): its statements, the editors and the auto-clean
-- (SELECT, INSERT, UPDATE, DELETE), "truncate last_state" (DROP on that
-- table) and the schema upgrade's columns (ALTER on pu_data and last_state).
-- Run them as root with the plant's database, host and password in place:
-- CREATE USER 'vireya_service'@'localhost' IDENTIFIED BY 'the password';
-- GRANT SELECT, INSERT, UPDATE, DELETE ON `vireya`.* TO 'vireya_service'@'localhost';
-- GRANT ALTER ON `vireya`.`pu_data` TO 'vireya_service'@'localhost';
-- GRANT ALTER, DROP ON `vireya`.`last_state` TO 'vireya_service'@'localhost';
