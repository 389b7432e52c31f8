-- Eight hours of minute averages before the current minute for the demo
-- plant (load after demo.sql), so that the window's trends page has a
-- history to show: slow swings round the levels the simulator's values
-- settle at. Minutes the service has written already are kept.
--   mariadb -u root -p vireya < sql/demo-history.sql
INSERT IGNORE INTO pu_data (RecMoment, PLS, TNK23, G2, G23, AR1, _PLSZ, G41, G_1T1, T1, T2, RAB, RN)
WITH RECURSIVE m (k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM m WHERE k < 480)
SELECT DATE_FORMAT(NOW() - INTERVAL k MINUTE, '%Y-%m-%d %H:%i:00'),
       1.9 + 0.08 * SIN(k / 47) + 0.003 * SIN(k * 7.3),
       30 + 7 * SIN(k / 33) + 0.2 * SIN(k * 5.1),
       40 + 9 * SIN(k / 61 + 2) + 0.2 * SIN(k * 3.7),
       55 + 12 * SIN(k / 90 + 1),
       50 + 10 * SIN(k / 40),
       1.8,
       100 + 20 * SIN(k / 75),
       500 + 150 * SIN(k / 120),
       45 + 4 * SIN(k / 52 + 0.5) + 0.15 * SIN(k * 6.1),
       30 + 3 * SIN(k / 85 + 1.5) + 0.1 * SIN(k * 4.3),
       1,
       0
FROM m;
